// malloc, free and the global operator new for the whole program, and through
// symbol interposition for every library it loads: the C++ runtime and the
// regex.so under test, PCRE inside it included. Each request goes to the
// sanitizer's allocator where one is linked and to the C library's otherwise,
// except the one chosen to fail. A program that links this replaces the
// allocator of everything it runs, so it stays a program of its own.
#pragma once

namespace regex_test {

// Marks the time in which allocations count, such as the time regex() runs
// or a statement steps. SQLite's own never count: a failure there ends the
// statement with SQLite's error, which is right but not what these tests are
// about. Counting starts off.
void count_allocations(bool on) noexcept;

// Which requests count towards the chosen number.
enum class counted_allocations {
  all,           // every request, through malloc or operator new
  operator_new,  // operator new's alone: the C++ code's, which throws std::bad_alloc
};

// From now on the nth counted allocation (from 1) fails: malloc answers
// NULL, operator new throws std::bad_alloc. 0 fails none.
void fail_allocation(long n, counted_allocations counted = counted_allocations::all) noexcept;

// Whether the chosen allocation was reached and failed.
bool allocation_failed() noexcept;

}  // namespace regex_test
