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

// What a frame outside the thread's known stack is taken to have left: a
// coroutine's or a signal handler's stack, whose size nothing reports. Small
// on purpose; a match stopped by it may still get through on the JIT.
constexpr std::size_t unknown_stack_usable = 32 * 1024;

// pcre_compile recurses on the stack as well: once per nesting level (at
// most 250 of them, 196 KiB here) and once per group in the check for
// possessive repeats (bounded: 168 KiB at most here), so a pattern compiles in
// place where the first amount is left. A pattern that calls subroutines may
// need far more: the check whether a repeated call can match the empty string
// follows a chain of calls one recursion a link (about 130 bytes; the size
// limit of compiled code allows some 6,000 links, under 1 MiB), so it compiles
// in place only where the second amount is left. The JIT compiler recurses
// once per group with an empty alternative, up to 10,000 of them (630 KiB
// here, more with Windows' larger frames), so it too takes the second amount.
// Elsewhere these run on a thread of their own, with a stack of the third.
constexpr std::size_t compile_stack_in_place = 512 * 1024;
constexpr std::size_t deep_compile_stack_in_place = 2 * 1024 * 1024;
constexpr std::size_t compile_thread_stack = 8 * 1024 * 1024;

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

// Bytes between the caller's frame and the end of its thread's stack, less
// the reserve.
std::size_t usable_stack() noexcept {
  const stack_bounds bounds = current_thread_stack();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (bounds.low == 0 || here <= bounds.low || here > bounds.high) return unknown_stack_usable;
  const std::size_t remaining = here - bounds.low;
  return remaining > stack_reserve ? remaining - stack_reserve : 0;
}

// The stack bytes one level of PCRE's match() takes, or 0 for a build that
// keeps that recursion on the heap. PCRE answers the size for a call with
// these exact nonsense arguments (as a negative number).
int exec_frame_size() noexcept {
  static const int size = [] {
    int on_stack = 1;
    pcre_config(PCRE_CONFIG_STACKRECURSE, &on_stack);
    return on_stack ? -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0) : 0;
  }();
  return size;
}

}  // namespace

unsigned long exec_recursion_limit() noexcept {
  const int frame = exec_frame_size();
  const std::size_t usable = usable_stack();
  if (frame <= 0) return pcre_default_recursion_limit;
  const std::size_t levels = usable / static_cast<std::size_t>(frame);
  return static_cast<unsigned long>(
      std::clamp<std::size_t>(levels, 1, pcre_default_recursion_limit));
}

bool run_with_compile_stack(compile_step step, std::string_view pattern, void (*work)(void*),
                            void* context) noexcept {
  const bool deep = step == compile_step::jit_study || may_call_subroutines(pattern);
  const std::size_t needed = deep ? deep_compile_stack_in_place : compile_stack_in_place;
  if (usable_stack() >= needed) {
    work(context);
    return true;
  }
  return run_on_new_thread(work, context, compile_thread_stack);
}

}  // namespace regex_ext
