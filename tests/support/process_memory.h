// What this process holds in memory, as the tests of the library's bounds
// read it: the heap's bytes in use and the JIT's executable mappings.
#pragma once

#include <cstddef>

namespace regex_test {

// Bytes the C library's heap has handed out and not had back, its own
// mappings for large blocks included (glibc's mallinfo2).
std::size_t heap_bytes_in_use();

// PCRE's JIT maps its code into memory that is writable and executable; no
// other part of this process makes such memory. The kernel merges adjacent
// mappings, so their bytes are counted.
std::size_t executable_anonymous_bytes();

}  // namespace regex_test
