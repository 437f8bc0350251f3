#!/bin/sh
# The library's boundary: one exported symbol, SQLite's default entry point;
# no dependency on the SQLite library, which only the host links, nor on a
# PCRE of the process, since the library carries its own; nothing needed at
# run time but glibc, whose lowest version the library runs on is the one the
# packages and the guide name; and the NODELETE flag, which keeps the library
# loaded once it is, so that an unload cannot leave PCRE's JIT memory or a
# static TLS block behind.
# Usage: library_boundary_test.sh NM READELF OBJDUMP LIBRARY GLIBC_FLOOR
set -eu
nm=$1
readelf=$2
objdump=$3
library=$4
glibc_floor=$5

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }')
[ "$exported" = sqlite3_extension_init ] || fail "exported symbols:" "$exported"

taken=$("$nm" -D --undefined-only "$library" | awk '$NF ~ /^(sqlite3|pcre)/ { print $NF }')
[ -z "$taken" ] || fail "SQLite or PCRE symbols taken from the process:" "$taken"

# The C++ runtime is linked in, so glibc's C library and its dynamic loader
# (for _dl_find_object, which the linked-in unwinder asks) are all there is.
dynamic=$("$readelf" -d "$library")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for dependency in $needed; do
  case $dependency in
    libc.so.6 | ld-linux-x86-64.so.2) ;;
    *) fail "unexpected dependency $dependency; all of them:" "$needed" ;;
  esac
done

newest=$("$objdump" -T "$library" | sed -n 's/.*(GLIBC_\([0-9.]*\)).*/\1/p' | sort -uV | tail -n 1)
[ "$newest" = "$glibc_floor" ] ||
  fail "the library needs glibc $newest, the packages and the guide say $glibc_floor; symbols:" \
    "$("$objdump" -T "$library" | grep "GLIBC_$newest")"

printf '%s\n' "$dynamic" | grep -q '(FLAGS_1).*NODELETE' ||
  fail "no NODELETE flag; the dynamic section:" "$dynamic"
