// A replacement of the global operator new for the whole program, and with
// it for the loaded library, whose C++ code shares the program's operator
// new: it can fail one chosen allocation of the calling thread.
#pragma once

namespace regex_test {

// From now on the thread's allocation numbered n (from 0) throws
// std::bad_alloc, counting only those made while counting is on. A negative
// n fails nothing.
void fail_allocation_number(long n) noexcept;

// Counting starts off.
void count_allocations(bool on) noexcept;

// Whether the chosen allocation was reached and failed.
bool allocation_failed() noexcept;

}  // namespace regex_test
