#!/bin/sh
# The preload library in the programs it is set for with LD_PRELOAD: a
# program linked with the shared SQLite that loads no extension gets regex()
# on every connection; the sqlite3 shell that also loads regex.so itself gets
# the same function twice, harmlessly; a program without SQLite is left
# alone, without regex.so even being loaded, and so is a program that loads
# SQLite only later, as Python's sqlite3 module does; and a preload library
# with no regex.so beside it changes nothing. The library's own boundary: it exports
# nothing, takes nothing from SQLite at link time, and needs only the C
# library (and libdl, which has dlopen in a glibc older than 2.34), since
# every program started with the variable loads it.
# Usage: preload_test.sh PLAIN_HOST PRELOAD_LIBRARY SQLITE3_SHELL PYTHON3 NM READELF
set -eu
host=$1
preload=$(realpath "$2")
shell=$3
python=$4
nm=$5
readelf=$6
extension=$(dirname "$preload")/regex.so

failures=0
fail() {
  printf '%s\n' "$@" >&2
  failures=$((failures + 1))
}
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1:" "  got:" "$2" "  expected:" "$3"
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Without the preload library, the host has no regex(): the answers below
# come from the library alone.
expect "the host alone" "$("$host" "select regex('abc', 'B');")" \
  "error: no such function: regex"

# Three statements, three connections, each with the function.
expect "the host with the preload library" "$(LD_PRELOAD=$preload "$host" \
  "select regex('Hello World', 'WORLD'), regex('xyz', 'a');" \
  "select regex('ÉTÉ', 'été');" \
  "select regex('abc', 'é(');")" \
  "1|0
1
error: regex error!! オフセット 3 で正規表現にエラーがあります: missing )"

# Where the extension's code comes from, as the loader reports it: the
# regex.so beside the preload library, loaded by the preload library.
loader_report=$(LD_DEBUG=files LD_PRELOAD=$preload "$host" "select 1;" 2>&1 >/dev/null)
case $loader_report in
  *"file=$extension [0];  dynamically loaded by $preload [0]"*) ;;
  *) fail "regex.so was not loaded by the preload library:" "$loader_report" ;;
esac

# The shell loads regex.so itself as well: the registration it makes replaces
# the preloaded one with the same function. Registering at load initialises
# SQLite, so the shell's own configuration calls fail, and it says so.
shell_output=$(LD_DEBUG=files LD_DEBUG_OUTPUT=$tmp/loader LD_PRELOAD=$preload "$shell" -batch \
  -cmd ".load ${extension%.so}" :memory: "select regex('Hello World', 'WORLD'), regex('straße', 'STRAẞE');")
expect "copies of regex.so in the shell" \
  "$(cat "$tmp"/loader.* | grep -c "file=$extension \[0\];  generating link map")" 1
expect "the sqlite3 shell with the preload library and .load" \
  "$(printf '%s\n' "$shell_output" | grep -v '^WARNING: attempt to configure SQLite after initialization\.$')" \
  "1|1"
case $shell_output in
  *"WARNING: attempt to configure SQLite after initialization."*) ;;
  *) fail "no warning that the shell's configuration came after SQLite's start:" "$shell_output" ;;
esac

# A program without SQLite: no output, its exit status, and no regex.so.
if output=$(LD_PRELOAD=$preload /bin/true 2>&1); then
  expect "/bin/true with the preload library prints" "$output" ""
else
  fail "/bin/true with the preload library failed"
fi
maps=$(LD_PRELOAD=$preload cat /proc/self/maps)
case $maps in
  *"$preload"*) ;;
  *) fail "the preload library is not in the program it was set for:" "$maps" ;;
esac
case $maps in
  *"$extension"*) fail "regex.so was loaded into a program without SQLite:" "$maps" ;;
esac

# Python loads its SQLite with its sqlite3 module, after the preload library
# looked for one.
expect "Python's sqlite3 module with the preload library" "$(LD_PRELOAD=$preload "$python" -c '
import sqlite3
try:
    print(sqlite3.connect(":memory:").execute("select regex(\x27abc\x27, \x27B\x27)").fetchone()[0])
except sqlite3.OperationalError as error:
    print("error:", error)
' 2>&1)" "error: no such function: regex"

# Without regex.so beside it, the preload library registers nothing.
cp "$preload" "$tmp/"
expect "the host with a preload library alone in its directory" \
  "$(LD_PRELOAD=$tmp/$(basename "$preload") "$host" "select regex('abc', 'B');" 2>&1)" \
  "error: no such function: regex"

exported=$("$nm" -D --defined-only "$preload")
expect "symbols the preload library exports" "$exported" ""
taken=$("$nm" -D --undefined-only "$preload" | awk '$NF ~ /^sqlite3/ { print $NF }')
expect "SQLite symbols the preload library links" "$taken" ""
needed=$("$readelf" -d "$preload" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "libraries the preload library needs" "$needed" "libdl.so.2
libc.so.6"

[ "$failures" -eq 0 ]
