// The oldest glibc the Linux libraries run on is 2.17, the first glibc for
// 64-bit Arm and the one portable Linux binaries are built for (the
// manylinux2014 convention that the wheel's tag names). The
// libraries are built against a newer glibc, whose headers hand out the
// newest version of each function; the symbols here give the library the
// versions that glibc 2.17 already had instead, with the same behaviour for
// what the library asks of them:
//
// - The pthread and dl functions got new versions when glibc 2.34 moved
//   libpthread and libdl into libc (pthread_getattr_np one in 2.32 as well).
//   The build gives each such call to __wrap_NAME (ld's --wrap=NAME, so that
//   the calls from the linked-in C++ runtime are moved too, which a .symver
//   in our own objects cannot reach), and __wrap_NAME calls NAME at the
//   architecture's base version. Before 2.34 those versions live in
//   libpthread.so.0 and libdl.so.2, which the libraries therefore name as
//   dependencies; from 2.34 on these are empty and libc has the functions.
// - __libc_single_threaded (glibc 2.32) lets the linked-in C++ runtime skip
//   atomic reference counts while a process has one thread. A hidden
//   definition of our own that always says "not single-threaded" is always
//   right, at the cost of an atomic operation where one was not needed.
// - The unwinder asks glibc 2.35's _dl_find_object when linked in, so the
//   library takes the system's shared libgcc_s.so.1 (on every glibc system:
//   glibc itself loads it for thread cancellation) instead of linking it in.
//
// cmake/glibc-floor.cmake names the wrapped functions and the dependencies
// for each library; tests/hosts/library_boundary_test.sh holds both libraries
// to the floor.
#include <dlfcn.h>
#include <pthread.h>

#if defined(__x86_64__)
#define REGEX_GLIBC_BASE_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define REGEX_GLIBC_BASE_VERSION "GLIBC_2.17"
#else
#error "glibc_floor.cpp knows the base glibc version of x86-64 and aarch64 only"
#endif

// __wrap_NAME, a call of NAME at the base version. Not noexcept: pthread_once
// passes on what its routine throws, which std::call_once relies on.
#define REGEX_CALL_AT_BASE_VERSION(result, name, parameters, arguments)         \
  extern "C" result regex_base_##name parameters;                               \
  __asm__(".symver regex_base_" #name ", " #name "@" REGEX_GLIBC_BASE_VERSION); \
  extern "C" result __wrap_##name parameters { return regex_base_##name arguments; }

REGEX_CALL_AT_BASE_VERSION(int, pthread_create,
                           (pthread_t * thread, const pthread_attr_t* attributes,
                            void* (*start)(void*), void* argument),
                           (thread, attributes, start, argument))
REGEX_CALL_AT_BASE_VERSION(int, pthread_join, (pthread_t thread, void** result), (thread, result))
REGEX_CALL_AT_BASE_VERSION(int, pthread_once, (pthread_once_t * once, void (*routine)()),
                           (once, routine))
REGEX_CALL_AT_BASE_VERSION(int, __pthread_key_create,
                           (pthread_key_t * key, void (*destructor)(void*)), (key, destructor))
REGEX_CALL_AT_BASE_VERSION(int, pthread_getattr_np, (pthread_t thread, pthread_attr_t* attributes),
                           (thread, attributes))
REGEX_CALL_AT_BASE_VERSION(int, pthread_attr_getstack,
                           (const pthread_attr_t* attributes, void** low, size_t* size),
                           (attributes, low, size))
REGEX_CALL_AT_BASE_VERSION(int, pthread_attr_setstacksize,
                           (pthread_attr_t * attributes, size_t size), (attributes, size))
REGEX_CALL_AT_BASE_VERSION(void*, dlopen, (const char* file, int mode), (file, mode))
REGEX_CALL_AT_BASE_VERSION(void*, dlsym, (void* handle, const char* name), (handle, name))
REGEX_CALL_AT_BASE_VERSION(int, dladdr, (const void* address, Dl_info* info), (address, info))
REGEX_CALL_AT_BASE_VERSION(char*, dlerror, (), ())

extern "C" {
char __libc_single_threaded = 0;
}
