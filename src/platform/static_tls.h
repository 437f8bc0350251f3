// REGEX_STATIC_TLS, before a thread_local of the library's: glibc serves it
// from the static TLS space it keeps for libraries loaded with dlopen (the
// initial-exec model) instead of allocating each thread's block at that
// thread's first use, an allocation that could fail, and glibc then aborts
// the process. Such variables are a few bytes each. Elsewhere (Windows) the
// compiler's default stands.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#define REGEX_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define REGEX_STATIC_TLS
#endif
