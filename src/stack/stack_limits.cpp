#include "stack/stack_limits.h"

#include <algorithm>
#include <cstdint>

#include "stack/thread_stack.h"

namespace regex_ext {
namespace {

// Head room left untouched below PCRE's deepest frame: the frames of
// pcre_compile itself, the C library, and signal handlers.
constexpr std::size_t stack_reserve = 32 * 1024;

// pcre_compile recurses on the stack as well: once per nesting level (at
// most 250 of them) and once per group in the check for possessive repeats
// (at most 1,000 of them), so a pattern compiles in place where the first
// amount is left. A pattern that calls subroutines may need far more: the
// check whether a repeated call can match the empty string follows a chain
// of calls one recursion a link, as many links as the size limit of
// compiled code allows, so it compiles in place only where the second amount
// is left. The JIT compiler recurses once per group with an empty
// alternative, as many as that limit allows, so it too takes the second
// amount. Elsewhere these run on a thread of their own, with a stack of the
// third. The peak each amount covers is measured in docs/internals.md
// ("Stack thresholds").
constexpr std::size_t compile_stack_in_place = 512 * 1024;
constexpr std::size_t deep_compile_stack_in_place = 2 * 1024 * 1024;
constexpr std::size_t compile_thread_stack = 8 * 1024 * 1024;

// Whatever the step, compiling takes no more than this base and this much a
// byte of pattern (a nesting level costs one '(') in a Release build, as
// docs/internals.md measures it; so a short pattern most often fits in the
// part of the stack known without a system call.
constexpr std::size_t compile_stack_base = 16 * 1024;
constexpr std::size_t compile_stack_per_pattern_byte = 1024;

// Whether the pattern may call a subroutine: (?R), (?1), (?+1), (?-1),
// (?&name), (?P>name), \g<...> or \g'...'. A false alarm, such as (?-i),
// only costs the call a thread where the stack is between the two amounts.
bool may_call_subroutines(std::string_view pattern) noexcept {
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos;
       at = pattern.find("(?", at + 1)) {
    const char next = at + 2 < pattern.size() ? pattern[at + 2] : '\0';
    if (next == 'R' || next == '&' || next == '+' || next == '-' || (next >= '0' && next <= '9') ||
        pattern.substr(at + 2, 2) == "P>") {
      return true;
    }
  }
  return pattern.find("\\g<") != std::string_view::npos ||
         pattern.find("\\g'") != std::string_view::npos;
}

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

bool run_with_compile_stack(compile_step step, std::string_view pattern, void (*work)(void*),
                            void* context) noexcept {
  const bool deep = step == compile_step::jit_study || may_call_subroutines(pattern);
  const std::size_t needed = deep ? deep_compile_stack_in_place : compile_stack_in_place;
  const std::size_t needed_at_most =
      pattern.size() < (needed - compile_stack_base) / compile_stack_per_pattern_byte
          ? compile_stack_base + pattern.size() * compile_stack_per_pattern_byte
          : needed;
  if (usable_stack(settled_thread_stack()) >= needed_at_most ||
      usable_stack(current_thread_stack()) >= needed) {
    work(context);
    return true;
  }
  return run_on_new_thread(work, context, compile_thread_stack);
}

}  // namespace regex_ext
