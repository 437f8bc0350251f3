// The calling thread's stack bounds on POSIX systems with pthread_getattr_np.
#include <pthread.h>

#include "pattern/stack_limits.h"

namespace regex_ext {
namespace {

// Cached per thread: pthread_getattr_np reads /proc/self/maps for the main
// thread (about 30 microseconds). Trivially destructible on purpose, since
// the library may be unloaded while the host's threads live on.
thread_local stack_bounds cached_bounds{0, 0};
thread_local bool bounds_known = false;

stack_bounds query_bounds() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {0, 0};
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (rc != 0 || low == nullptr) return {0, 0};
  const auto base = reinterpret_cast<std::uintptr_t>(low);
  return {base, base + size};
}

}  // namespace

stack_bounds current_thread_stack() noexcept {
  if (!bounds_known) {
    cached_bounds = query_bounds();
    bounds_known = true;
  }
  return cached_bounds;
}

}  // namespace regex_ext
