#include "limit_probe.h"

#include <pcre.h>

#include <vector>

#include "pattern/engine_settings.h"
#include "pattern/stack_limits.h"

namespace regex_fuzz {
namespace {

using namespace regex_ext::engine_settings;

int run(const pcre* code, const pcre_extra* extra, std::string_view subject) {
  std::vector<int> vector(capture_vector_size);
  return pcre_exec(code, extra, subject.data(), static_cast<int>(subject.size()), 0, exec_options,
                   vector.data(), static_cast<int>(vector.size()));
}

}  // namespace

limits_reached probe_limits(const std::string& pattern, std::string_view subject,
                            unsigned long recursion_limit) {
  limits_reached reached;
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile(pattern.c_str(), regex_compile_options, &error, &offset, nullptr);
  if (code == nullptr) return reached;

  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = recursion_limit;
  const int interpreted = run(code, &limits, subject);
  reached.interpreter_match_limit = interpreted == PCRE_ERROR_MATCHLIMIT;
  reached.recursion_limit = interpreted == PCRE_ERROR_RECURSIONLIMIT;

  if (pcre_extra* study = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error)) {
    int has_jit_code = 0;
    pcre_jit_stack* stack = pcre_jit_stack_alloc(jit_stack_first, jit_stack_most);
    if (pcre_fullinfo(code, study, PCRE_INFO_JIT, &has_jit_code) == 0 && has_jit_code && stack) {
      // The library's own JIT stack, so that the probe's limits are its.
      pcre_assign_jit_stack(study, nullptr, stack);
      const int jitted = run(code, study, subject);
      reached.jit_match_limit = jitted == PCRE_ERROR_MATCHLIMIT;
      reached.jit_stack_limit = jitted == PCRE_ERROR_JIT_STACKLIMIT;
    }
    pcre_free_study(study);
    if (stack) pcre_jit_stack_free(stack);
  }
  pcre_free(code);
  return reached;
}

bool needs_more_steps_than(const std::string& pattern, std::string_view subject,
                           unsigned long steps) {
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile(pattern.c_str(), regex_compile_options, &error, &offset, nullptr);
  if (code == nullptr) return false;
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit = steps;
  limits.match_limit_recursion = regex_ext::exec_recursion_limit();
  const bool more = run(code, &limits, subject) == PCRE_ERROR_MATCHLIMIT;
  pcre_free(code);
  return more;
}

}  // namespace regex_fuzz
