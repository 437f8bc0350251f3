#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long allocations_before_failure = -1;
thread_local bool counting = false;
thread_local bool failed = false;

}  // namespace

namespace regex_test {

void fail_allocation_number(long n) noexcept {
  allocations_before_failure = n;
  counting = false;
  failed = false;
}

void count_allocations(bool on) noexcept { counting = on; }

bool allocation_failed() noexcept { return failed; }

}  // namespace regex_test

// Kept in a translation unit of their own so that no caller sees them
// inlined next to its new expression.
void* operator new(std::size_t size) {
  if (counting && allocations_before_failure >= 0 && allocations_before_failure-- == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
