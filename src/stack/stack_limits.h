// Keeps PCRE's compile-time recursion within the stack: the policy, over the
// stack bounds thread_stack.h reads. pcre_compile and the JIT compiler
// recurse on the C stack, once per nesting level or group, so a pattern
// compiles on the calling thread when its stack has room left for the
// deepest recursion the pattern can take them to, and on a thread with a
// large stack of the library's own otherwise. (Matching needs no such care:
// the interpreter keeps its recursion on the heap, match_frames.h, and the
// JIT on a stack of its own.) The amounts, and what they were measured
// against, are in docs/internals.md ("Stack thresholds").
#pragma once

#include <cstddef>
#include <string_view>

namespace regex_ext {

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
