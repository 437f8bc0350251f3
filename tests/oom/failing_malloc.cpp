#include "failing_malloc.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstddef>
#include <new>

// The allocators underneath: a sanitizer runtime's, when there is one, so
// that it still sees every block (and LeakSanitizer every leak), else the C
// library's own entry points, which interposition does not reach.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void __interceptor_free(void*) __attribute__((weak));
extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);

namespace {

bool inside_regex = false;
long allocations_before_failure = 0;
bool failed = false;

bool called_from_sqlite(void* return_address) noexcept {
  static const void* const sqlite_base = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info);
    return info.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(return_address, &info) != 0 && info.dli_fbase == sqlite_base;
}

// Only the counted allocation numbered as chosen fails.
bool fails_now(void* return_address) noexcept {
  if (!inside_regex || allocations_before_failure == 0 || called_from_sqlite(return_address)) {
    return false;
  }
  if (--allocations_before_failure != 0) return false;
  failed = true;
  return true;
}

}  // namespace

namespace regex_oom {

void set_inside_regex(bool inside) noexcept { inside_regex = inside; }

void fail_allocation(long n) noexcept {
  allocations_before_failure = n;
  failed = false;
}

bool allocation_failed() noexcept { return failed; }

}  // namespace regex_oom

extern "C" void* malloc(std::size_t size) {
  if (fails_now(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

extern "C" void free(void* block) {
  if (__interceptor_free) {
    __interceptor_free(block);
  } else {
    __libc_free(block);
  }
}

// A sanitizer's own operator new does not call malloc, so these send the
// library's C++ allocations through the malloc above.
void* operator new(std::size_t size) {
  if (void* block = malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size ? size : 1);
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
