#!/bin/sh
# The library's boundary: one exported symbol, SQLite's default entry point;
# no dependency on the SQLite library, which only the host links, nor on a
# PCRE of the process, since the library carries its own; and the NODELETE
# flag, which keeps the library loaded once it is, so that an unload cannot
# leave PCRE's JIT memory or a static TLS block behind.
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

taken=$("$nm" -D --undefined-only "$library" | awk '$NF ~ /^(sqlite3|pcre)/ { print $NF }')
[ -z "$taken" ] || fail "SQLite or PCRE symbols taken from the process:" "$taken"

dynamic=$("$readelf" -d "$library")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for dependency in $needed; do
  case $dependency in
    libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.* | ld-linux*.so.*) ;;
    *) fail "unexpected dependency $dependency; all of them:" "$needed" ;;
  esac
done

printf '%s\n' "$dynamic" | grep -q '(FLAGS_1).*NODELETE' ||
  fail "no NODELETE flag; the dynamic section:" "$dynamic"
