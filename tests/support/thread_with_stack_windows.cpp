#include <windows.h>

#include <stdexcept>

#include "thread_with_stack.h"

namespace regex_test {
namespace {

struct thread_job {
  const std::function<void()>* work;
  std::size_t stack_bytes;
};

// Runs work with `excess` bytes of the stack taken first, so that it has
// only what the job asked for.
__attribute__((noinline)) void run_within(const std::function<void()>& work, std::size_t excess) {
  volatile char* taken = static_cast<volatile char*>(__builtin_alloca(excess + 1));
  taken[0] = 0;
  work();
  taken[0] = 1;
}

DWORD WINAPI run_job(void* argument) {
  const auto& job = *static_cast<const thread_job*>(argument);
  // Windows reserves what was asked for, rounded up to 64 KiB; wine gives
  // every thread at least 1 MiB. The part beyond the request is kept out of
  // reach, so both run the work on the stack asked for.
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  const std::size_t reserved = high - low;
  run_within(*job.work, reserved > job.stack_bytes ? reserved - job.stack_bytes : 0);
  return 0;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  thread_job job{&work, stack_bytes};
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, run_job, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) throw std::runtime_error("CreateThread failed");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace regex_test
