// The thread stacks PCRE runs on, on POSIX systems with pthread_getattr_np.
#include <pthread.h>

#include <algorithm>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "pattern/stack_limits.h"

namespace regex_ext {
namespace {

// Cached per thread: pthread_getattr_np reads /proc/self/maps for the main
// thread (about 30 microseconds). Trivially destructible on purpose, since
// the library may be unloaded while the host's threads live on.
struct cached_bounds {
  bool known;
  stack_bounds bounds;
};
// initial-exec: in a library loaded with dlopen, glibc would otherwise
// allocate each thread's block for this on the thread's first call, and
// abort the whole process if that allocation fails. The few bytes come from
// the static TLS space glibc keeps for such libraries instead.
#if defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local cached_bounds this_thread{false, {0, 0}};

stack_bounds query_bounds() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {0, 0};
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (rc != 0 || low == nullptr) return {0, 0};
  auto base = reinterpret_cast<std::uintptr_t>(low);
  const std::uintptr_t top = base + size;
#if defined(__linux__)
  // The main thread's stack grows on demand, down to what glibc reports: the
  // stack size limit or the next mapping below, whichever is nearer. Linux
  // keeps the stack a guard gap (1 MiB by default) away from that mapping.
  constexpr std::size_t main_stack_guard_gap = 1024 * 1024;
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
    base += std::min(size / 2, main_stack_guard_gap);
  }
#endif
  return {base, top};
}

struct thread_work {
  void (*work)(void*);
  void* context;
};

void* run_thread_work(void* argument) {
  const auto* job = static_cast<const thread_work*>(argument);
  job->work(job->context);
  return nullptr;
}

}  // namespace

stack_bounds current_thread_stack() noexcept {
  cached_bounds& cache = this_thread;
  if (!cache.known) cache = {true, query_bounds()};
  return cache.bounds;
}

bool run_on_new_thread(void (*work)(void*), void* context, std::size_t stack_size) noexcept {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  thread_work job{work, context};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(&thread, &attributes, run_thread_work, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace regex_ext
