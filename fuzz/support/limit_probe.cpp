/*
 * Runs a pattern straight through PCRE and turns the return codes into answers about limits. Both
 * entry points compile the pattern afresh, cap the interpreter's recursion at the library's own
 * depth and share one helper for the match. A pattern that does not compile counts as reaching no
 * limit.
 */
#include "limit_probe.h"

#include <pcre.h>

#include <vector>

#include "../../tests/support/raw_pcre.h"
#include "engine/engine_settings.h"
#include "engine/match_frames.h"

namespace regex_fuzz {
namespace {

using namespace regex_ext::engine_settings;

int run(const pcre* code, const pcre_extra* extra, std::string_view subject) {
  std::vector<int> vector(capture_vector_size);
  return pcre_exec(code, extra, subject.data(), static_cast<int>(subject.size()), 0, exec_options,
                   vector.data(), static_cast<int>(vector.size()));
}

}  // namespace

limits_reached probe_limits(const std::string& pattern, std::string_view subject) {
  limits_reached reached;
  const regex_ext::pcre_code_owner code =
      regex_test::compile_raw(pattern.c_str(), regex_compile_options);
  if (!code) return reached;

  // Only the recursion flag is set, so PCRE ignores match_limit here and applies its built-in
  // default.
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = regex_ext::match_recursion_limit();
  const int interpreted = run(code.get(), &limits, subject);
  reached.interpreter_match_limit = interpreted == PCRE_ERROR_MATCHLIMIT;
  reached.recursion_limit = interpreted == PCRE_ERROR_RECURSIONLIMIT;

  const regex_ext::pcre_study_owner study = regex_test::study_for_jit(code.get());
  // Without machine code, pcre_exec would fall back to the interpreter, and that result would be
  // booked as the JIT's.
  if (!regex_test::has_jit_code(code.get(), study.get())) return reached;
  // The library's own JIT stack, so that the probe's limits are its.
  const regex_ext::pcre_jit_stack_owner stack = regex_test::library_jit_stack();
  if (!stack) return reached;
  pcre_assign_jit_stack(study.get(), nullptr, stack.get());
  const int jitted = run(code.get(), study.get(), subject);
  reached.jit_match_limit = jitted == PCRE_ERROR_MATCHLIMIT;
  reached.jit_stack_limit = jitted == PCRE_ERROR_JIT_STACKLIMIT;
  return reached;
}

bool needs_more_steps_than(const std::string& pattern, std::string_view subject,
                           unsigned long steps) {
  const regex_ext::pcre_code_owner code =
      regex_test::compile_raw(pattern.c_str(), regex_compile_options);
  if (!code) return false;
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit = steps;
  limits.match_limit_recursion = regex_ext::match_recursion_limit();
  // PCRE counts calls anew at each start position: with steps at 1000, the 1001st call from one
  // position ends the run and gives true. A match found earlier, or the recursion limit reached
  // first, gives false.
  return run(code.get(), &limits, subject) == PCRE_ERROR_MATCHLIMIT;
}

}  // namespace regex_fuzz
