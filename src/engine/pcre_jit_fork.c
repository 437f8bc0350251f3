/* PCRE's JIT compiler, built as one unit with fork handlers for the lock of
   its executable-memory allocator. That lock is a static mutex of PCRE's
   bundled code generator, taken by every pcre_study that compiles for the
   JIT and by every free of JIT code, in whatever thread; a fork() while
   another thread holds it would leave the child's copy locked for good, and
   the child's first JIT compile waiting on it. The handlers take the lock
   before the fork and release it on both sides after, so the child starts
   with it free. This file is compiled in place of PCRE's pcre_jit_compile.c,
   which it includes from the PCRE source tree, since the lock and its
   functions are static there. */
#include "pcre_jit_compile.c"

#if !defined(_WIN32)
#include <pthread.h>

static void hold_jit_allocator(void) { allocator_grab_lock(); }

static void release_jit_allocator(void) { allocator_release_lock(); }

/* At load, before the host can call in: no first use to guard, and so no
   guard a fork could copy while another thread is in it. */
__attribute__((constructor)) static void release_jit_allocator_across_fork(void) {
  pthread_atfork(hold_jit_allocator, release_jit_allocator, release_jit_allocator);
}
#endif
