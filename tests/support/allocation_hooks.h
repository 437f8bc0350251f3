// What the replaced operator new (failing_allocation.cpp) and the replaced
// malloc (failing_malloc.cpp) share: the choice of the request that fails,
// and the allocator underneath them.
#pragma once

#include <cstddef>

namespace regex_test::allocation_hooks {

// Whether this request, from the code at return_address, is the one chosen
// to fail; counts it when it counts.
bool fails_now(void* return_address) noexcept;

// A sanitizer runtime's allocator, when there is one, so that it still sees
// every block (and LeakSanitizer every leak), else the C library's own entry
// points, which interposition does not reach.
void* underlying_malloc(std::size_t size) noexcept;
void underlying_free(void* block) noexcept;

}  // namespace regex_test::allocation_hooks
