// Keeps PCRE's recursion, in compilation and in matching, within the calling
// thread's stack. PCRE recurses on the C stack, so a limit sized for the host's
// thread (which may be small) replaces its default of 10,000,000 levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace regex_ext {

// The calling thread's stack as far as it may grow, lowest address first (the
// stack grows down). Platform-specific; both are 0 when unknown.
struct stack_bounds {
  std::uintptr_t low;
  std::uintptr_t high;
};
stack_bounds current_thread_stack() noexcept;

// The match_limit_recursion to pass with pcre_exec from the caller's frame.
unsigned long exec_recursion_limit() noexcept;

// Whether the caller's stack holds the block that PCRE's JIT takes from it
// for its own stack.
bool jit_fits_on_stack() noexcept;

// The byte offset of the first parenthesis of the pattern that would take
// pcre_compile's recursion past what the caller's stack holds, or npos when
// the pattern fits.
std::size_t first_paren_beyond_stack(std::string_view pattern) noexcept;

}  // namespace regex_ext
