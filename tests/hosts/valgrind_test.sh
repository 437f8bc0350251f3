#!/bin/sh
# The library under Memcheck in the sqlite3 shell: no read of memory it never
# wrote, on the interpreter and the JIT alike. PCRE's interpreter once read
# capture entries that no one had set (a reference to a group set inside a
# failed assertion), so its answer hung on whatever an earlier row left; and
# for a reference past the vector's room (\106) it matched with a vector of
# its own that it left partly unset.
# Usage: valgrind_test.sh VALGRIND SQLITE3 LIBRARY
set -eu
valgrind=$1
sqlite3=$2
library=$3

rows="with r(i) as (select 1 union all select i + 1 from r where i < 20)"
answers=$("$valgrind" -q --error-exitcode=99 --leak-check=no "$sqlite3" -batch :memory: \
  -cmd ".load $library" <<SQL
$rows select group_concat(regex('9', '(()(?!()))|(?(?!})\2(()))()'), '') from r;
$rows select group_concat(regex('a' || i || 'b', '(a)(\d+)(?:x|(b))'), '') from r;
$rows select group_concat(regex('ab', 'a(?!$)b'), '') from r;
$rows select group_concat(regex(cast(x'61ff62' as text) || i, 'a.b\d'), '') from r;
$rows select group_concat(regex('Name:' || char(13, 10) || 'John', '\sjohn'), '') from r;
select regex('zac', '((a)|(x))\3?c');
select regex('9', '(()(?!()))|(?(?!})\2(()))()|(?(DEFINE)$(printf '(q)%.0s' $(seq 100)))x\106');
SQL
)
expected="00000000000000000000
11111111111111111111
11111111111111111111
11111111111111111111
00000000000000000000
1
0"
if [ "$answers" != "$expected" ]; then
  printf 'answers under Memcheck:\n%s\nexpected:\n%s\n' "$answers" "$expected" >&2
  exit 1
fi
