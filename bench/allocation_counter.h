// Counts heap allocations made anywhere in the process (SQLite, the loaded
// extensions, PCRE, the C++ runtime) between start and stop. The benchmark
// defines the C library's allocation functions and forwards each to glibc's
// own, so the count costs nothing measurable while it is off.
#pragma once

namespace regex_bench {

void start_counting_allocations() noexcept;
// The allocations since start_counting_allocations.
unsigned long long stop_counting_allocations() noexcept;

}  // namespace regex_bench
