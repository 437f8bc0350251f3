#include "failing_allocation.h"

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

using regex_test::counted_allocations;

bool counting = false;
counted_allocations counted = counted_allocations::all;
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
bool fails_now(bool from_operator_new, void* return_address) noexcept {
  if (!counting || allocations_before_failure == 0 ||
      (counted == counted_allocations::operator_new && !from_operator_new) ||
      called_from_sqlite(return_address)) {
    return false;
  }
  if (--allocations_before_failure != 0) return false;
  failed = true;
  return true;
}

void* underlying_malloc(std::size_t size) noexcept {
  return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

// Each request counts once, whether it comes through malloc or operator new.
void* counted_malloc(std::size_t size, bool from_operator_new, void* return_address) noexcept {
  if (fails_now(from_operator_new, return_address)) {
    errno = ENOMEM;
    return nullptr;
  }
  return underlying_malloc(size);
}

void* counted_new(std::size_t size, void* return_address) {
  if (void* block = counted_malloc(size == 0 ? 1 : size, true, return_address)) return block;
  throw std::bad_alloc();
}

}  // namespace

namespace regex_test {

void count_allocations(bool on) noexcept { counting = on; }

void fail_allocation(long n, counted_allocations which) noexcept {
  counted = which;
  allocations_before_failure = n;
  failed = false;
}

bool allocation_failed() noexcept { return failed; }

}  // namespace regex_test

extern "C" void* malloc(std::size_t size) {
  return counted_malloc(size, false, __builtin_return_address(0));
}

extern "C" void free(void* block) {
  if (__interceptor_free) {
    __interceptor_free(block);
  } else {
    __libc_free(block);
  }
}

// A sanitizer's own operator new does not call malloc, so these send the C++
// allocations of the program and of the libraries sharing its C++ runtime
// through the counting above.
void* operator new(std::size_t size) { return counted_new(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return counted_new(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_malloc(size ? size : 1, true, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_malloc(size ? size : 1, true, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
