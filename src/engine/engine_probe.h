// Which part of the library answered each match test: the literal
// prefilter, by ruling the subject out, of compiled code or of a pattern
// not compiled, the interpreter or the JIT. Tests
// and campaigns read it to know that the engine they judge really answered,
// through SQLite as much as beside it, rather than infer it from what a
// policy admits or from the process's memory. Counted per thread, and only
// in the probed build of the library that the tests alone use
// (REGEX_ENGINE_PROBE): in the library that ships, count_answer is empty and
// the library exports nothing for it.
#pragma once

namespace regex_ext {

enum class answerer { prefilter, interpreter, jit, uncompiled_prefilter };

struct engine_answers {
  unsigned long prefilter;
  unsigned long interpreter;
  unsigned long jit;
  unsigned long uncompiled_prefilter;

  friend bool operator==(const engine_answers&, const engine_answers&) = default;
};

#if REGEX_ENGINE_PROBE
void count_answer(answerer who) noexcept;
// The answers counted on the calling thread so far.
engine_answers answers_on_this_thread() noexcept;
#else
inline void count_answer(answerer) noexcept {}
#endif

}  // namespace regex_ext

#if REGEX_ENGINE_PROBE
// The probed library's one export beside its entry point, for a test to find
// with dlsym: the answers counted on the calling thread so far.
extern "C" void regex_engine_answers(regex_ext::engine_answers* counted) noexcept;
#endif
