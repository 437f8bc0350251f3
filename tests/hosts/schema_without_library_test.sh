#!/bin/sh
# A database whose schema calls regex() (a CHECK, a view, a trigger), made
# with the library and opened without it, in the sqlite3 shell: which
# statements fail and with what message, which still work, and the two ways
# back that docs/guide.md gives (load the library; or drop the views and
# triggers and make the table anew). Usage: schema_without_library_test.sh SQLITE3 LIBRARY
set -eu
shell=$1
library=${2%.so}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}
"$shell" -batch -cmd ".load $library" "$tmp/made.db" "
  create table books(title text check (regex(title, '\\S')), isbn text);
  create view hobbits as select * from books where regex(title, 'hobbit');
  create table log(title);
  create trigger logged after insert on books when regex(new.title, 'x') begin
    insert into log values (new.title);
  end;
  insert into books values ('The Hobbit', '1'), ('Emma', '2');"

# Each statement on a fresh copy, without the library: what it prints.
without() {
  cp "$tmp/made.db" "$tmp/copy.db"
  "$shell" -batch "$tmp/copy.db" "$1" 2>&1 | head -n 1
}
while IFS='|' read -r statement expected; do
  actual=$(without "$statement")
  [ "$actual" = "$expected" ] || fail "$statement: '$actual', not '$expected'"
done <<'CASES'
insert into books values ('Emma', '3');|Error: in prepare, unknown function: regex()
update books set title = 'Emma';|Error: in prepare, unknown function: regex()
vacuum;|Error: stepping, no such function: regex
pragma integrity_check;|Error: in prepare, unknown function: regex()
pragma quick_check;|Error: in prepare, unknown function: regex()
select count(*) from hobbits;|Error: in prepare, no such function: regex
select count(*) from books;|2
update books set isbn = '4' where isbn = '1';|
delete from books where isbn = '9';|
drop view hobbits;|
drop trigger logged;|
CASES

# Back with the library: everything works on the same file.
cp "$tmp/made.db" "$tmp/copy.db"
answers=$("$shell" -batch -cmd ".load $library" "$tmp/copy.db" "
  insert into books values ('Xenia', '3'); vacuum; pragma integrity_check;
  select count(*) from hobbits; select count(*) from log;")
[ "$answers" = "$(printf 'ok\n1\n1')" ] || fail "with the library: $answers"

# Back without it: the guide's steps, then every statement above works.
cp "$tmp/made.db" "$tmp/copy.db"
answers=$("$shell" -batch "$tmp/copy.db" "
  drop view hobbits; drop trigger logged;
  begin;
  create table books_new(title text, isbn text);
  insert into books_new select * from books;
  drop table books;
  alter table books_new rename to books;
  commit;
  insert into books values ('Xenia', '3'); vacuum; pragma integrity_check; select count(*) from books;" 2>&1)
[ "$answers" = "$(printf 'ok\n3')" ] || fail "after making the table anew: $answers"
