# The Tcl recipe: the sqlite3 package's enable_load_extension, then SQL's
# load_extension(). Tcl hands SQLite its own form of UTF-8: a character
# beyond the BMP as two encoded surrogates (CESU-8), which are ill-formed
# UTF-8, so the library reads six U+FFFD; and a zero byte as C0 80, which is
# no end of the text, so what follows it is matched too.
# The path is given without its suffix. Usage: tclsh tcl.tcl LIBRARY
package require sqlite3
set library [file rootname [lindex $argv 0]]
sqlite3 db :memory:
db enable_load_extension 1
db eval {SELECT load_extension($library)}
db enable_load_extension 0

proc expect {what actual expected} {
  if {$actual ne $expected} {
    puts stderr "$what: $actual, expected $expected"
    exit 1
  }
}

expect answers [db eval {SELECT regex('ÉTÉ', 'été'), regex('abc', 'x')}] {1 0}

set emoji [encoding convertfrom utf-8 "\xF0\x9F\x98\x80"]
expect "beyond the BMP" [db eval {SELECT hex($emoji), regex($emoji, '^.$'),
                                         regex($emoji, '^\x{FFFD}{6}$')}] {EDA0BDEDB880 0 1}
expect "the same character from SQL" [db eval {SELECT regex(char(128512), '^.$')}] 1

set zero "ab\0cd"
expect "a zero byte" [db eval {SELECT hex($zero), regex($zero, 'cd')}] {6162C0806364 1}

expect "error" [catch {db eval {SELECT regex('abc', '(')}} message] 1
expect message $message "regex error!! オフセット 1 で正規表現にエラーがあります: missing )"
