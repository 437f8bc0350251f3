#!/bin/sh
# The sqlite3 shell recipe: .load by path without the suffix. The shell puts
# its own words before the library's message, and which words depends on
# where the SQL came from. Usage: shell.sh SQLITE3 LIBRARY
set -eu
shell=$1
library=${2%.so}
message='regex error!! オフセット 1 で正規表現にエラーがあります: missing )'

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

answers=$(printf '%s\n' ".load $library" "SELECT regex('ÉTÉ', 'été'), regex('abc', 'x');" |
  "$shell" -batch :memory:)
[ "$answers" = "1|0" ] || fail "answers: $answers"

from_argument=$("$shell" -batch -cmd ".load $library" :memory: "SELECT regex('abc', '(');" 2>&1) &&
  fail "a faulty pattern given as an argument did not fail"
[ "$from_argument" = "Error: stepping, $message" ] || fail "as an argument: $from_argument"

from_input=$(printf '%s\n' ".load $library" "SELECT regex('abc', '(');" |
  "$shell" -batch :memory: 2>&1) && fail "a faulty pattern on standard input did not fail"
[ "$from_input" = "Runtime error near line 2: $message" ] || fail "on standard input: $from_input"
