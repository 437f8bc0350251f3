// Keeps PCRE's compile-time recursion within the stack: the policy, over the
// stack bounds thread_stack.h reads. pcre_compile and the JIT compiler
// recurse on the C stack, once per nesting level or group, so a pattern
// compiles on the calling thread when its stack has room left for the
// deepest recursion the pattern can take them to (an estimate the engine
// reads from the pattern), and on a thread with a large stack of the
// library's own otherwise. (Matching needs no such care:
// the interpreter keeps its recursion on the heap, match_frames.h, and the
// JIT on a stack of its own.) The amounts, and what they were measured
// against, are in docs/internals.md ("Stack thresholds").
#pragma once

#include <cstddef>

namespace regex_ext {

// Runs work(context), which compiles a pattern or studies it for the JIT
// and must not throw, where the stack has room for the deepest recursion
// that takes PCRE to: on the calling thread when the part of its stack known
// without a system call has `estimate` bytes left, or its whole stack has
// `bound` (the most the step can take on the pattern in any build), else on
// a new thread with a stack of 8 MiB, waited for. True once work has run;
// false when that thread could not be started, and work did not run.
bool run_with_compile_stack(std::size_t estimate, std::size_t bound, void (*work)(void*),
                            void* context) noexcept;

}  // namespace regex_ext
