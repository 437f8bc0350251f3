// malloc, free and the global operator new for the whole program, and through
// symbol interposition for every library it loads: libpcre (whose default
// pcre_malloc is the C library's malloc), libstdc++ and the regex.so under
// test. Each request goes to the sanitizer's allocator where one is linked
// and to the C library's otherwise, except the one chosen to fail.
#pragma once

namespace regex_oom {

// Marks the time the library's regex() runs. Only allocations made then
// count, and of those not SQLite's own: a failure there ends the statement
// with SQLite's error, which is right but not what these tests are about.
void set_inside_regex(bool inside) noexcept;

// From now on the nth counted allocation (from 1) fails; 0 fails none.
void fail_allocation(long n) noexcept;

// Whether the chosen allocation was reached and failed.
bool allocation_failed() noexcept;

}  // namespace regex_oom
