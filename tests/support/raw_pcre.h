// PCRE run directly, beside the library, by tests and fuzz targets that judge
// it: compile and study into the engine's own owners (engine/pcre_owners.h),
// so that each object is freed exactly once, with PCRE's own function.
#pragma once

#include <pcre.h>

#include "engine/engine_settings.h"
#include "engine/pcre_owners.h"

namespace regex_test {

// pcre_compile with the given options; empty when the pattern does not
// compile.
inline regex_ext::pcre_code_owner compile_raw(const char* pattern, int options) {
  const char* reason = nullptr;
  int offset = 0;
  return regex_ext::pcre_code_owner(pcre_compile(pattern, options, &reason, &offset, nullptr));
}

// pcre_study for the JIT; empty when the study gives nothing.
inline regex_ext::pcre_study_owner study_for_jit(const pcre* code) {
  const char* error = nullptr;
  return regex_ext::pcre_study_owner(pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error));
}

// Whether the JIT made code for the studied pattern.
inline bool has_jit_code(const pcre* code, const pcre_extra* study) {
  int has_code = 0;
  return study != nullptr && pcre_fullinfo(code, study, PCRE_INFO_JIT, &has_code) == 0 &&
         has_code != 0;
}

// A JIT stack of the sizes the library's matches run on; empty without
// memory.
inline regex_ext::pcre_jit_stack_owner library_jit_stack() {
  return regex_ext::pcre_jit_stack_owner(pcre_jit_stack_alloc(
      regex_ext::engine_settings::jit_stack_first, regex_ext::engine_settings::jit_stack_most));
}

}  // namespace regex_test
