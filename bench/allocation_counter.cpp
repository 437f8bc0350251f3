/*
 * Wraps the allocation entry points so that each request passes count_one, which adds to one
 * shared atomic total while a shared flag is up, and then goes on to a __libc_ function. Starting
 * clears the total and raises the flag; stopping lowers it and reads the total. Requests that
 * glibc then fails are counted too.
 */
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace {

// constinit rules out a run-time initialiser: malloc can be called before this file's initialisers
// would have run.
constinit std::atomic<bool> counting{false};
constinit std::atomic<unsigned long long> allocations{0};

void count_one() noexcept {
  // Relaxed order is enough because no other data depends on the flag or the total; the addition
  // itself is still atomic across threads.
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

// free, malloc_usable_size and the rest stay glibc's: every block still comes
// from glibc's heap. Exported, so that the shared libraries call these too.
#define COUNTED extern "C" __attribute__((visibility("default")))

COUNTED void* malloc(std::size_t size) noexcept {
  count_one();
  return __libc_malloc(size);
}

COUNTED void* calloc(std::size_t count, std::size_t size) noexcept {
  count_one();
  return __libc_calloc(count, size);
}

COUNTED void* realloc(void* block, std::size_t size) noexcept {
  // One call counts once, whether the block grows in place or moves.
  count_one();
  return __libc_realloc(block, size);
}

COUNTED void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count_one();
  return __libc_memalign(alignment, size);
}

COUNTED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count_one();
  return __libc_memalign(alignment, size);
}

COUNTED int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16, so 24 gets
  // EINVAL. Zero falls to the size test. Rejected calls are not counted and leave *block alone.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  count_one();
  void* made = __libc_memalign(alignment, size);
  if (!made) return ENOMEM;
  *block = made;
  return 0;
}

namespace regex_bench {

void start_counting_allocations() noexcept {
  allocations.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
}

unsigned long long stop_counting_allocations() noexcept {
  counting.store(false, std::memory_order_relaxed);
  return allocations.load(std::memory_order_relaxed);
}

}  // namespace regex_bench
