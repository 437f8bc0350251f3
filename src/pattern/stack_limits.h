// Keeps PCRE's recursion, in compilation and in matching, within the stack:
// the policy, over the stack bounds thread_stack.h reads. PCRE recurses on
// the C stack, so matching gets a recursion limit sized for the stack the
// caller has left (which may be small, and for the main thread may shrink
// with RLIMIT_STACK) in place of its default of 10,000,000 levels, and never
// more than a fixed amount; compiling moves to a thread with a large stack
// when the caller's has too little left. A frame on a stack the thread's
// bounds do not cover (a coroutine's, a signal handler's) gets a limit that
// fits the smallest such stack the guide asks for, and a match deeper than
// that runs on a thread of the library's own. The amounts, and what they
// were measured against, are in docs/internals.md ("Stack thresholds").
#pragma once

#include <cstddef>
#include <string_view>

namespace regex_ext {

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

// Runs work(context), which takes pattern through step and must not throw,
// where the stack has room for the deepest recursion that step can take PCRE
// to on that pattern: on the calling thread when its stack has that room
// left, else on a new thread with a stack that has, waited for. True once
// work has run; false when that thread could not be started, and work did
// not run.
bool run_with_compile_stack(compile_step step, std::string_view pattern, void (*work)(void*),
                            void* context) noexcept;

}  // namespace regex_ext
