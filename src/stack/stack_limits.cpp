#include "stack/stack_limits.h"

#include <cstdint>

#include "stack/thread_stack.h"

namespace regex_ext {
namespace {

// Head room left untouched below PCRE's deepest frame: the frames of
// pcre_compile itself, the C library, and signal handlers.
constexpr std::size_t stack_reserve = 32 * 1024;

// The stack of a thread a compile moves to: more than the largest peak a
// step was measured at (docs/internals.md, "Stack thresholds").
constexpr std::size_t compile_thread_stack = 8 * 1024 * 1024;

bool holds(stack_bounds bounds, std::uintptr_t frame) noexcept {
  return bounds.low != 0 && frame > bounds.low && frame <= bounds.high;
}

// Bytes between frame and the end of the stack, less the reserve.
std::size_t usable_below(stack_bounds bounds, std::uintptr_t frame) noexcept {
  const std::size_t remaining = frame - bounds.low;
  return remaining > stack_reserve ? remaining - stack_reserve : 0;
}

// Bytes the caller's frame has below it for PCRE on the stack within bounds:
// 0 on a stack outside them.
std::size_t usable_stack(stack_bounds bounds) noexcept {
  const std::uintptr_t here = caller_frame();
  return holds(bounds, here) ? usable_below(bounds, here) : 0;
}

}  // namespace

bool run_with_compile_stack(std::size_t estimate, std::size_t bound, void (*work)(void*),
                            void* context) noexcept {
  if (usable_stack(settled_thread_stack()) >= estimate ||
      usable_stack(current_thread_stack()) >= bound) {
    work(context);
    return true;
  }
  return run_on_new_thread(work, context, compile_thread_stack);
}

}  // namespace regex_ext
