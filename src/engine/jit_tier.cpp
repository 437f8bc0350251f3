#include "engine/jit_tier.h"

#include <algorithm>

#include "engine/engine_settings.h"
#include "stack/stack_limits.h"

namespace regex_ext {

jit_tier::jit_tier(bool reused) noexcept
    : tests_before_jit_(reused ? engine_settings::interpreted_tests_before_jit : 0) {}

std::size_t jit_tier::start(pcre* code, const pattern_facts& facts) {
  const jit_policy policy = jit_policy::for_pattern(facts, code);
  if (!policy.allows_jit()) return 0;
  struct study_job {
    pcre* code;
    pcre_extra* study = nullptr;
  } job{code};
  run_with_compile_stack(
      facts.jit_compile_stack.estimate, facts.jit_compile_stack.bound,
      [](void* context) {
        auto& job = *static_cast<study_job*>(context);
        const char* error = nullptr;
        job.study = pcre_study(job.code, PCRE_STUDY_JIT_COMPILE, &error);
      },
      &job);
  pcre_study_owner study(job.study);
  if (!study) return 0;
  // Study data without JIT code (no executable memory, or an item the JIT
  // does not support) would change how the interpreter runs: drop it.
  int has_jit_code = 0;
  if (pcre_fullinfo(code, study.get(), PCRE_INFO_JIT, &has_jit_code) != 0 || !has_jit_code) {
    return 0;
  }
  // Machine code grows with the pattern, by far more than the compiled code
  // does for some items (\X).
  std::size_t jit_size = 0;
  if (pcre_fullinfo(code, study.get(), PCRE_INFO_JITSIZE, &jit_size) != 0 ||
      jit_size > engine_settings::jit_code_most) {
    return 0;
  }
  jit_ = std::move(study);
  policy_ = policy;
  return held_bytes_for(jit_size);
}

std::size_t jit_tier::held_bytes_for(std::size_t jit_size) noexcept {
  // The code generator maps executable memory for its upper estimate of the
  // code, not the code it wrote, from 64 KiB chunks: blocks under a chunk
  // share one as far as whole blocks fit, larger ones take whole chunks of
  // their own. Code whose estimate just passes half a chunk thus holds a
  // chunk, and code whose estimate just passes a chunk holds two (some 3.3
  // times the code). Beside it the heap keeps the study block and the JIT's
  // tables (docs/internals.md, "Measured figures").
  constexpr std::size_t chunk = 64 * 1024;
  // The estimate was at most 1.66 times the code written, over five kinds
  // of pattern and every size up to 330 KiB.
  const std::size_t estimate = std::max<std::size_t>(1, jit_size * 17 / 10);
  const std::size_t in_chunks =
      estimate < chunk ? chunk / (chunk / estimate) : (estimate + chunk - 1) / chunk * chunk;
  // Never less than the three times the code counted before the chunks were
  // measured, which stays the larger account of most sizes.
  constexpr std::size_t mapped_per_code_byte = 3;
  const std::size_t mapped = std::max(jit_size * mapped_per_code_byte, in_chunks);
  constexpr std::size_t heap_fixed = 256;
  constexpr std::size_t heap_per_code_byte_inverse = 16;
  return mapped + heap_fixed + jit_size / heap_per_code_byte_inverse;
}

}  // namespace regex_ext
