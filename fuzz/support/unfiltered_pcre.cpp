/*
 * Asks PCRE itself whether a pattern matches, first on the interpreter and then, where machine
 * code exists, on the JIT, and folds the two return codes into one answer. The JIT runs even after
 * the interpreter has matched or stopped, since either run can supply the match.
 */
#include "unfiltered_pcre.h"

#include <pcre.h>

#include <array>

#include "../../tests/support/raw_pcre.h"
#include "engine/engine_settings.h"
#include "engine/match_frames.h"

namespace regex_fuzz {
namespace {

using namespace regex_ext::engine_settings;

int run(const pcre* code, const pcre_extra* extra, std::string_view subject) {
  std::array<int, capture_vector_size> vector{};
  return pcre_exec(code, extra, subject.data(), static_cast<int>(subject.size()), 0, exec_options,
                   vector.data(), static_cast<int>(vector.size()));
}

bool is_limit(int rc) {
  return rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT ||
         rc == PCRE_ERROR_JIT_STACKLIMIT;
}

}  // namespace

unfiltered_answer unfiltered_pcre(const std::string& pattern, std::string_view subject) {
  const regex_ext::pcre_code_owner code =
      regex_test::compile_raw(pattern.c_str(), regex_compile_options);
  if (!code) return unfiltered_answer::not_compiled;
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = regex_ext::match_recursion_limit();
  const int interpreted = run(code.get(), &limits, subject);
  bool stopped = is_limit(interpreted);
  // Zero counts as well: pcre_exec returns it for a match with more captures than the vector can
  // hold.
  bool matched = interpreted >= 0;
  const regex_ext::pcre_study_owner study = regex_test::study_for_jit(code.get());
  if (regex_test::has_jit_code(code.get(), study.get())) {
    const int jitted = run(code.get(), study.get(), subject);
    stopped = stopped || is_limit(jitted);
    matched = matched || jitted >= 0;
  }
  // A match outranks a limit: if the interpreter returns PCRE_ERROR_MATCHLIMIT and the JIT returns
  // 1, stopped and matched are both true and the answer is match.
  if (matched) return unfiltered_answer::match;
  return stopped ? unfiltered_answer::stopped_at_limit : unfiltered_answer::no_match;
}

}  // namespace regex_fuzz
