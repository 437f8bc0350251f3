#!/bin/sh
# The library's boundary: one exported symbol, SQLite's default entry point,
# and no dependency on the SQLite library, which only the host links.
# Usage: library_boundary_test.sh NM READELF LIBRARY
set -eu
nm=$1
readelf=$2
library=$3

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }')
[ "$exported" = sqlite3_extension_init ] || fail "exported symbols:" "$exported"

undefined_sqlite=$("$nm" -D --undefined-only "$library" | awk '$NF ~ /^sqlite3/ { print $NF }')
[ -z "$undefined_sqlite" ] || fail "SQLite symbols taken from the process:" "$undefined_sqlite"

needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for dependency in $needed; do
  case $dependency in
    libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.* | ld-linux*.so.*) ;;
    *) fail "unexpected dependency $dependency; all of them:" "$needed" ;;
  esac
done
