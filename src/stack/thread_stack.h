// The platform seam under stack_limits: where the caller's frame is, the
// bounds of the calling thread's stack, and a thread with a stack of a
// chosen size. thread_stack_posix.cpp (with thread_stack_linux.cpp) and
// thread_stack_windows.cpp implement it; the policy built on it, how much of
// the stack PCRE may take, is stack_limits'.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regex_ext {

// A thread's stack, lowest address first (the stack grows down); both are 0
// when unknown.
struct stack_bounds {
  std::uintptr_t low;
  std::uintptr_t high;
};

// The frame of the function that calls this, into which it is inlined: the
// address a stack's remaining room is counted from.
[[gnu::always_inline]] inline std::uintptr_t caller_frame() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The calling thread's stack as far as it stays usable whatever happens
// later, known without asking the system (cached per thread): for the main
// thread of a Linux process, only the part the kernel maps at start-up,
// since a lower RLIMIT_STACK forbids growing past it.
stack_bounds settled_thread_stack() noexcept;

// The calling thread's stack as far as it may grow now: for the main thread
// of a Linux process this reads RLIMIT_STACK, a system call; elsewhere it is
// settled_thread_stack().
stack_bounds current_thread_stack() noexcept;

// Runs work(context) on a new thread with a stack of stack_size bytes and
// waits for it; false when no such thread could be started.
bool run_on_new_thread(void (*work)(void*), void* context, std::size_t stack_size) noexcept;

}  // namespace regex_ext
