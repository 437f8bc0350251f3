// An allocator that fails one chosen allocation, for the tests of exhausted
// memory. It replaces the global operator new for the whole program, and
// with it for the libraries that share the program's C++ runtime; linked as
// failing_malloc, it replaces malloc and free too, and through symbol
// interposition for every library the program loads, PCRE inside regex.so
// included. Each request goes to the sanitizer's allocator where one is
// linked and to the C library's otherwise, except the one chosen to fail. A
// program that links it replaces the allocator of everything it runs, so it
// stays a program of its own.
#pragma once

namespace regex_test {

// Marks the time in which allocations count, such as the time regex() runs
// or a statement steps. SQLite's own never count: a failure there ends the
// statement with SQLite's error, which is right but not what these tests are
// about. Counting starts off.
void count_allocations(bool on) noexcept;

// From now on the nth counted allocation (from 1) fails: malloc answers
// NULL, operator new throws std::bad_alloc. 0 fails none.
void fail_allocation(long n) noexcept;

// Whether the chosen allocation was reached and failed.
bool allocation_failed() noexcept;

// The allocations counted so far, failing or not: how many a statement
// made, for tests of what it must not allocate.
long counted_allocations() noexcept;

}  // namespace regex_test
