// Keeps PCRE's recursion, in compilation and in matching, within the stack.
// PCRE recurses on the C stack, so matching gets a recursion limit sized for
// the stack the caller has left (which may be small, and for the main thread
// may shrink with RLIMIT_STACK) in place of its default of 10,000,000
// levels, and never more than a fixed amount; compiling moves to a thread
// with a large stack when the caller's has too little left. A frame on a
// stack the thread's bounds do not cover (a coroutine's, a signal handler's)
// gets a limit that fits a 16 KiB stack, and a match deeper than that runs
// on a thread of the library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace regex_ext {

// A thread's stack, lowest address first (the stack grows down); both are 0
// when unknown.
struct stack_bounds {
  std::uintptr_t low;
  std::uintptr_t high;
};

// Platform-specific. The calling thread's stack as far as it stays usable
// whatever happens later, known without asking the system (cached per
// thread): for the main thread of a POSIX process, only the part the kernel
// maps at start-up, since a lower RLIMIT_STACK forbids growing past it.
stack_bounds settled_thread_stack() noexcept;

// Platform-specific. The calling thread's stack as far as it may grow now:
// for the main thread of a POSIX process this reads RLIMIT_STACK, a system
// call; elsewhere it is settled_thread_stack().
stack_bounds current_thread_stack() noexcept;

// Platform-specific. Makes the calling thread's stack settled down to low,
// which current_thread_stack() must allow: on the main thread of a POSIX
// process by touching it, since the kernel keeps what the stack has mapped,
// all but its lowest untouched bytes, left for a signal handler that comes
// while the touching goes on. Elsewhere there is nothing to do.
void settle_thread_stack(std::uintptr_t low, std::size_t untouched) noexcept;

// The deepest match_limit_recursion the library lets a match from the
// caller's frame use (it asks the system on the main thread).
unsigned long exec_recursion_limit() noexcept;

// A match, run with the given match_limit_recursion; answers pcre_exec's code.
using exec_work = int (*)(void* context, unsigned long recursion_limit) noexcept;

// Runs work with a recursion limit that fits the stack, and answers its code.
// It first runs with the limit known without a system call; only when that
// limit stops it (PCRE_ERROR_RECURSIONLIMIT) is the stack looked at again,
// and work run again with a higher limit where the stack allows one. From a
// stack outside the thread's bounds, that second run is on a thread of its
// own, waited for; when none can be started, the first code stands.
int run_with_exec_stack(exec_work work, void* context) noexcept;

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
