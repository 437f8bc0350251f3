/*
 * Replaces the global operator new and delete, and decides for every replaced allocator which
 * request fails. A request passes through fails_now, which skips it while counting is off or when
 * SQLite made it, and otherwise counts it and runs down the chosen number. Requests that do not
 * fail go to the allocator underneath, and the deletes hand blocks back to that same one.
 */
#include "failing_allocation.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstddef>
#include <new>

#include "allocation_hooks.h"

// Weak, so that without a sanitizer runtime these addresses are null, which underlying_malloc and
// underlying_free test for.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void __interceptor_free(void*) __attribute__((weak));
extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);

namespace regex_test {
namespace {

bool counting = false;
long allocations_before_failure = 0;
long counted = 0;
bool failed = false;

bool called_from_sqlite(void* return_address) noexcept {
  // The load address of the object holding sqlite3_libversion, found once; a return address in an
  // object with the same base is SQLite's.
  static const void* const sqlite_base = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info);
    return info.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(return_address, &info) != 0 && info.dli_fbase == sqlite_base;
}

void* counted_new(std::size_t size, void* return_address) noexcept {
  if (allocation_hooks::fails_now(return_address)) return nullptr;
  // malloc(0) may answer null, which the operators would take for a failure, so at least one byte
  // is asked for.
  return allocation_hooks::underlying_malloc(size == 0 ? 1 : size);
}

}  // namespace

void count_allocations(bool on) noexcept { counting = on; }

// Leaves the running count alone, so a caller that wants the allocations of one stretch takes a
// difference.
void fail_allocation(long n) noexcept {
  allocations_before_failure = n;
  failed = false;
}

bool allocation_failed() noexcept { return failed; }

long counted_allocations() noexcept { return counted; }

namespace allocation_hooks {

// Only the counted allocation numbered as chosen fails.
bool fails_now(void* return_address) noexcept {
  if (!counting || called_from_sqlite(return_address)) return false;
  ++counted;
  // With 3 chosen, the countdown goes 2, 1, 0 and the third counted request fails; it then rests
  // at 0, so later requests succeed until fail_allocation is called again.
  if (allocations_before_failure == 0 || --allocations_before_failure != 0) return false;
  failed = true;
  return true;
}

void* underlying_malloc(std::size_t size) noexcept {
  return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

void underlying_free(void* block) noexcept {
  if (__interceptor_free) {
    __interceptor_free(block);
  } else {
    __libc_free(block);
  }
}

}  // namespace allocation_hooks
}  // namespace regex_test

// Each request counts once: these go to the allocator underneath, not
// through a replaced malloc. A sanitizer's own operator new does not call
// malloc at all.
void* operator new(std::size_t size) {
  // The return address is taken here and not in counted_new, so that it points into the code that
  // asked for memory.
  if (void* block = regex_test::counted_new(size, __builtin_return_address(0))) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = regex_test::counted_new(size, __builtin_return_address(0))) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return regex_test::counted_new(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return regex_test::counted_new(size, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { regex_test::allocation_hooks::underlying_free(block); }
void operator delete[](void* block) noexcept {
  regex_test::allocation_hooks::underlying_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  regex_test::allocation_hooks::underlying_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  regex_test::allocation_hooks::underlying_free(block);
}
