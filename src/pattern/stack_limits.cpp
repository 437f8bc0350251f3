#include "pattern/stack_limits.h"

#include <pcre.h>

#include <algorithm>
#include <cstdint>

namespace regex_ext {
namespace {

// Head room left untouched below PCRE's deepest frame: the frames of
// pcre_exec and pcre_compile themselves, the C library, and signal handlers.
constexpr std::size_t stack_reserve = 32 * 1024;

constexpr unsigned long pcre_default_recursion_limit = 10'000'000;


// pcre_compile and pcre_study recurse on the stack as well: once per
// nesting level (at most 250 of them, about 200 KiB here), and once per link
// of a chain of subroutine calls when they check whether a group can match
// the empty string (about 130 bytes a link; the size limit of compiled code
// allows some 6,000 links, under 1 MiB). Where less than this is left, they
// run on a thread of their own with a stack of the second size.
constexpr std::size_t compile_stack_in_place = 2 * 1024 * 1024;
constexpr std::size_t compile_thread_stack = 8 * 1024 * 1024;

// Bytes between the caller's frame and the end of its thread's stack, less
// the reserve; SIZE_MAX when the stack is unknown.
std::size_t usable_stack() noexcept {
  const stack_bounds bounds = current_thread_stack();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (bounds.low == 0 || here <= bounds.low || here > bounds.high) return SIZE_MAX;
  const std::size_t remaining = here - bounds.low;
  return remaining > stack_reserve ? remaining - stack_reserve : 0;
}

// The stack bytes one level of PCRE's match() takes. PCRE answers this
// question for a call with these exact nonsense arguments; a build that keeps
// its recursion on the heap answers a non-negative number.
int exec_frame_size() noexcept {
  static const int size = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
  return size;
}

}  // namespace

unsigned long exec_recursion_limit() noexcept {
  const int frame = exec_frame_size();
  const std::size_t usable = usable_stack();
  if (frame <= 0 || usable == SIZE_MAX) return pcre_default_recursion_limit;
  const std::size_t levels = usable / static_cast<std::size_t>(frame);
  return static_cast<unsigned long>(
      std::clamp<std::size_t>(levels, 1, pcre_default_recursion_limit));
}

bool run_with_compile_stack(void (*work)(void*), void* context) noexcept {
  if (usable_stack() >= compile_stack_in_place) {
    work(context);
    return true;
  }
  return run_on_new_thread(work, context, compile_thread_stack);
}

}  // namespace regex_ext
