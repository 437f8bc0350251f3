// The thread stacks PCRE runs on, on POSIX systems with pthread_getattr_np;
// what it needs to know of the main thread comes from thread_stack_linux.h.
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/static_tls.h"
#include "stack/thread_stack.h"
#include "stack/thread_stack_linux.h"

namespace regex_ext {
namespace {

// Cached per thread: pthread_getattr_np reads /proc/self/maps for the main
// thread, which costs as much as many matches (docs/internals.md, "Measured
// figures"). Trivially destructible on purpose, since the library may be
// unloaded while the host's threads live on.
struct cached_stack {
  bool known;
  bool main_thread;
  // As far as the stack could grow when first asked.
  stack_bounds queried;
  // The part of it that stays usable whatever happens later.
  stack_bounds settled;
};
// In static TLS: no thread's first call allocates (or can fail to).
REGEX_STATIC_TLS thread_local cached_stack this_thread{false, false, {0, 0}, {0, 0}};

stack_bounds query_bounds(bool main_thread) noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {0, 0};
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (rc != 0 || low == nullptr) return {0, 0};
  auto base = reinterpret_cast<std::uintptr_t>(low);
  const std::uintptr_t top = base + size;
  // The main thread's stack grows on demand, down to what glibc reports: the
  // stack size limit or the next mapping below, whichever is nearer. Linux
  // keeps the stack a guard gap (1 MiB by default) away from that mapping.
  constexpr std::size_t main_stack_guard_gap = 1024 * 1024;
  if (main_thread) base += std::min(size / 2, main_stack_guard_gap);
  return {base, top};
}

// The main thread's stack is one mapping that the kernel grows on demand,
// counting RLIMIT_STACK from its top (above the program's arguments,
// environment and auxiliary vector, which pthread_getattr_np leaves out),
// and that never shrinks: what it maps already stays usable whatever the
// limit becomes.
const cached_stack& this_thread_stack() noexcept {
  cached_stack& cache = this_thread;
  if (!cache.known) {
    const bool main_thread = on_main_thread();
    stack_bounds queried = query_bounds(main_thread);
    stack_bounds settled = queried;
    if (main_thread && queried.high != 0) {
      // The first call may come on a coroutine's stack: the mapping is the
      // one that holds the top glibc reports, not the caller's frame.
      const stack_bounds mapped = mapping_holding(queried.high - 1);
      // Unreadable: nothing counts as settled, and every deep match asks.
      settled = mapped.high != 0 ? mapped : stack_bounds{queried.high, queried.high};
      queried.high = std::max(queried.high, mapped.high);
    }
    cache = {true, main_thread, queried, settled};
  }
  return cache;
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

stack_bounds settled_thread_stack() noexcept { return this_thread_stack().settled; }

stack_bounds current_thread_stack() noexcept {
  const cached_stack& cache = this_thread_stack();
  if (!cache.main_thread) return cache.settled;
  rlimit limit{};
  stack_bounds bounds = cache.queried;
  // The kernel lets the stack grow while it spans no more than the soft
  // limit, counted from its top; what is mapped already stays usable.
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < bounds.high) {
    bounds.low = std::min(cache.settled.low,
                          std::max<std::uintptr_t>(bounds.low, bounds.high - limit.rlim_cur));
  }
  return bounds;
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
