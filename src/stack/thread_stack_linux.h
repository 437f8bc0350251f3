// What thread_stack_posix.cpp learns about the main thread from Linux itself,
// since POSIX has no call for either: whether the calling thread is the
// process's main thread, and the mapping that holds an address.
#pragma once

#include <cstdint>

#include "stack/thread_stack.h"

namespace regex_ext {

bool on_main_thread() noexcept;

// The mapping of /proc/self/maps that holds address, read without
// allocating; {0, 0} when there is none or the file cannot be read.
stack_bounds mapping_holding(std::uintptr_t address) noexcept;

}  // namespace regex_ext
