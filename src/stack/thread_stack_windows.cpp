// The thread stacks PCRE runs on, on Windows 8 and later.
#include <windows.h>

#include "stack/thread_stack.h"

namespace regex_ext {
namespace {

struct thread_work {
  void (*work)(void*);
  void* context;
};

DWORD WINAPI run_thread_work(void* argument) {
  const auto* job = static_cast<const thread_work*>(argument);
  job->work(job->context);
  return 0;
}

}  // namespace

// GetCurrentThreadStackLimits reads the bounds that the thread environment
// block holds (the reservation's base and top), so unlike the POSIX query it
// needs no cache, and is cheaper than one would be with mingw-w64's emulated
// TLS (docs/internals.md, "Measured figures").
//
// Windows never commits the lowest pages of the reservation (the guard page
// and the room it keeps for reporting a stack overflow); the reserve that
// stack_limits.cpp leaves below PCRE's deepest frame covers them. The whole
// reservation stays the thread's, so what is settled is all of it.
stack_bounds settled_thread_stack() noexcept {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return {low, high};
}

stack_bounds current_thread_stack() noexcept { return settled_thread_stack(); }

// The size is a reservation: the pages are committed only as the stack grows
// into them, so a large stack costs address space, not memory.
bool run_on_new_thread(void (*work)(void*), void* context, std::size_t stack_size) noexcept {
  thread_work job{work, context};
  HANDLE thread = CreateThread(nullptr, stack_size, run_thread_work, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

}  // namespace regex_ext
