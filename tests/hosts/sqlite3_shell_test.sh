#!/bin/sh
# The sqlite3 shell loads the library the way its users type it, without the
# file's suffix, and answers a few queries; a faulty pattern fails with the
# library's message. Usage: sqlite3_shell_test.sh SQLITE3_SHELL LIBRARY
set -eu
shell=$1
library=${2%.so}

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

answers=$("$shell" -batch -cmd ".load $library" :memory: <<'SQL'
SELECT regex('Hello World', 'WORLD');
SELECT regex('straße', 'STRASSE');
SELECT regex(NULL, '(') IS 0;
SELECT regex('two' || char(13, 10), 'o$');
WITH t(s) AS (VALUES ('abc'), ('ABBA'), (NULL), ('xyz'))
SELECT group_concat(regex(s, 'b'), ',') FROM t;
SQL
)
expected='1
0
1
1
1,1,0,0'
[ "$answers" = "$expected" ] || fail "answers:" "$answers" "expected:" "$expected"

if errors=$("$shell" -batch -cmd ".load $library" :memory: \
    "SELECT regex('abc', 'é(');" 2>&1 >/dev/null); then
  fail "a faulty pattern did not fail the statement"
fi
case $errors in
  *"regex error!! オフセット 3 で正規表現にエラーがあります: missing )"*) ;;
  *) fail "unexpected error output:" "$errors" ;;
esac
