// Which engine answered the calls this thread made into the probed library,
// the build of the library that counts them (src/engine/engine_probe.h): for
// tests that must know that the JIT, the interpreter or the prefilter
// answered a call made through SQLite.
#pragma once

#include <ostream>

#include "engine/engine_probe.h"

namespace regex_test {

// The probed library; the build passes its path in. Load it with
// open_database_with_library(probed_library_path).
inline constexpr const char* probed_library_path = REGEX_PROBED_LIBRARY_PATH;

// The answers the probed library loaded in this process counted on this
// thread so far; throws std::runtime_error when it is not loaded.
regex_ext::engine_answers answers_so_far();

// What the probed library answered on this thread while run ran.
template <class Run>
regex_ext::engine_answers answers_during(Run&& run) {
  const regex_ext::engine_answers before = answers_so_far();
  run();
  const regex_ext::engine_answers after = answers_so_far();
  return {after.prefilter - before.prefilter, after.interpreter - before.interpreter,
          after.jit - before.jit, after.uncompiled_prefilter - before.uncompiled_prefilter};
}

}  // namespace regex_test

namespace regex_ext {

// For GoogleTest's messages.
void PrintTo(const engine_answers& answers, std::ostream* out);

}  // namespace regex_ext
