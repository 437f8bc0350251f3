// Keeps PCRE's recursion, in compilation and in matching, within the stack.
// PCRE recurses on the C stack, so matching gets a recursion limit sized for
// the host's thread (which may be small) in place of its default of
// 10,000,000 levels, and compiling moves to a thread with a large stack when
// the host's thread has too little left.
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

// The steps that turn a pattern into code, each recursing in its own way.
enum class compile_step { compile, jit_study };

// Runs work, which must not throw and takes pattern through step, where the
// stack has room for the deepest recursion that can take PCRE to: on the
// calling thread when it has, else on a thread of its own, waited for. False
// when that thread could not be started, and work did not run.
bool run_with_compile_stack(compile_step step, std::string_view pattern, void (*work)(void*),
                            void* context) noexcept;

// Platform-specific: runs work on a new thread with a stack of stack_size
// bytes and waits for it; false when no such thread could be started.
bool run_on_new_thread(void (*work)(void*), void* context, std::size_t stack_size) noexcept;

}  // namespace regex_ext
