#include "pattern/stack_limits.h"

#include <pcre.h>

#include <algorithm>
#include <cstdint>

#include "pattern/thread_stack.h"

namespace regex_ext {
namespace {

// Head room left untouched below PCRE's deepest frame: the frames of
// pcre_exec and pcre_compile themselves, the C library, and signal handlers.
constexpr std::size_t stack_reserve = 32 * 1024;

constexpr unsigned long pcre_default_recursion_limit = 10'000'000;

// The most stack one match may take, whatever the thread has: as much as an
// 8 MiB thread (the default for threads and the main thread alike) can give,
// so no answer there changes; on larger stacks a match that needs more
// answers as stopped by its limit, and does not leave gigabytes of stack
// resident (an unlimited main stack grows as deep as one match goes).
constexpr std::size_t exec_stack_most = 8 * 1024 * 1024;

// What a match from a frame outside the thread's stack may take: a frame on a
// coroutine's or a signal handler's stack, whose size nothing reports. A
// statement stepped at the top of such a stack, with a match that fits this,
// fits in the 16 KiB the guide asks for, with room to spare (measured:
// docs/internals.md, "Stack thresholds").
constexpr std::size_t unknown_stack_usable = 4 * 1024;

// The least a stack whose bounds may change is settled by at a time, when a
// match needs more than its settled part.
constexpr std::size_t settle_step = 128 * 1024;

// A match too deep for unknown_stack_usable runs on a thread with this stack:
// room for the most a match may take, the reserve, and the thread's own use.
constexpr std::size_t exec_thread_stack = exec_stack_most + 2 * stack_reserve;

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

// The stack bytes one level of PCRE's match() takes, or 0 for a build that
// keeps that recursion on the heap. PCRE answers the size for a call with
// these exact nonsense arguments (as a negative number). Asked when the
// library loads, not at first use: a first use needs a guard, which a fork()
// while another thread is inside it would leave taken in the child for good.
const int exec_frame_bytes = [] {
  int on_stack = 1;
  pcre_config(PCRE_CONFIG_STACKRECURSE, &on_stack);
  return on_stack ? -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0) : 0;
}();

// The recursion limit for a match that may take usable bytes of stack.
unsigned long levels_in(std::size_t usable) noexcept {
  const int frame = exec_frame_bytes;
  if (frame <= 0) return pcre_default_recursion_limit;
  const std::size_t levels = std::min(usable, exec_stack_most) / static_cast<std::size_t>(frame);
  return static_cast<unsigned long>(
      std::clamp<std::size_t>(levels, 1, pcre_default_recursion_limit));
}

struct exec_job {
  exec_work work;
  void* context;
  int rc;
};

}  // namespace

unsigned long exec_recursion_limit() noexcept {
  const std::uintptr_t here = caller_frame();
  const stack_bounds bounds = current_thread_stack();
  // From a stack outside the bounds, a deep match runs on a thread of its own.
  return levels_in(holds(bounds, here) ? usable_below(bounds, here) : exec_stack_most);
}

int run_with_exec_stack(exec_work work, void* context) noexcept {
  const std::uintptr_t here = caller_frame();
  const stack_bounds settled = settled_thread_stack();
  const unsigned long first =
      levels_in(holds(settled, here) ? usable_below(settled, here) : unknown_stack_usable);
  const int rc = work(context, first);
  if (rc != PCRE_ERROR_RECURSIONLIMIT || first >= levels_in(exec_stack_most)) return rc;

  const stack_bounds current = current_thread_stack();
  if (holds(current, here)) {
    const unsigned long second = levels_in(usable_below(current, here));
    if (second <= first) return rc;
    // Twice as deep as the first run could go, as far as the stack may grow
    // and no deeper than a match may go, needs no system call from now on.
    const std::size_t settled_depth = holds(settled, here) ? here - settled.low : 0;
    const std::size_t depth = std::min(
        {std::max(2 * settled_depth, settle_step), usable_below(current, here), exec_stack_most});
    settle_thread_stack(here - depth - stack_reserve, stack_reserve / 2);
    return work(context, second);
  }
  exec_job job{work, context, rc};
  run_on_new_thread(
      [](void* argument) {
        auto& job = *static_cast<exec_job*>(argument);
        job.rc = run_with_exec_stack(job.work, job.context);
      },
      &job, exec_thread_stack);
  return job.rc;
}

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
