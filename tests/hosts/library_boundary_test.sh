#!/bin/sh
# The library's boundary: one exported symbol, SQLite's default entry point;
# no dependency on the SQLite library, which only the host links, nor on a
# PCRE of the process, since the library carries its own; nothing needed at
# run time but what every glibc system has (glibc's own libraries and the
# compiler's libgcc_s unwinder); and the NODELETE flag, which keeps the
# library loaded once it is, so that an unload cannot leave PCRE's JIT memory
# or a static TLS block behind. Neither it nor the preload library (whose own
# boundary tests/hosts/preload holds) takes a glibc symbol version newer than
# the floor the packages and the guide name (src/platform/glibc_floor.cpp).
# Usage: library_boundary_test.sh NM READELF OBJDUMP GLIBC_FLOOR REGEX_SO PRELOAD_SO
set -eu
nm=$1
readelf=$2
objdump=$3
glibc_floor=$4
regex=$5
preload=$6

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

exported=$("$nm" -D --defined-only "$regex" | awk '{ print $NF }')
[ "$exported" = sqlite3_extension_init ] || fail "exported symbols:" "$exported"

taken=$("$nm" -D --undefined-only "$regex" | awk '$NF ~ /^(sqlite3|pcre)/ { print $NF }')
[ -z "$taken" ] || fail "SQLite or PCRE symbols taken from the process:" "$taken"

dynamic=$("$readelf" -d "$regex")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for dependency in $needed; do
  case $dependency in
    libc.so.6 | libpthread.so.0 | libgcc_s.so.1 | ld-linux-*.so.*) ;;
    *) fail "unexpected dependency $dependency; all of them:" "$needed" ;;
  esac
done

printf '%s\n' "$dynamic" | grep -q '(FLAGS_1).*NODELETE' ||
  fail "no NODELETE flag; the dynamic section:" "$dynamic"

for library in "$regex" "$preload"; do
  versions=$("$objdump" -T "$library")
  newest=$(printf '%s\n' "$versions" | sed -n 's/.*(GLIBC_\([0-9.]*\)).*/\1/p' | sort -uV | tail -n 1)
  [ "$(printf '%s\n' "$newest" "$glibc_floor" | sort -V | tail -n 1)" = "$glibc_floor" ] ||
    fail "$library needs glibc $newest, the packages and the guide say $glibc_floor; symbols:" \
      "$(printf '%s\n' "$versions" | grep "GLIBC_$newest")"
  echo "$library: newest glibc symbol version $newest, within glibc $glibc_floor"
done
