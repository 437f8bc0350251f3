// malloc and free for the whole program and, through symbol interposition,
// for every library it loads; the choice of the failing request is
// failing_allocation.cpp's.
#include <cerrno>
#include <cstddef>

#include "allocation_hooks.h"

extern "C" void* malloc(std::size_t size) {
  if (regex_test::allocation_hooks::fails_now(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return regex_test::allocation_hooks::underlying_malloc(size);
}

extern "C" void free(void* block) { regex_test::allocation_hooks::underlying_free(block); }
