#include "limit_probe.h"

#include <pcre.h>

#include <array>

#include "pattern/stack_limits.h"

namespace regex_fuzz {
namespace {

constexpr int compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY | PCRE_CASELESS;
constexpr int exec_options = PCRE_NOTEMPTY | PCRE_NO_UTF8_CHECK;

int run(const pcre* code, const pcre_extra* extra, std::string_view subject) {
  std::array<int, 300> vector{};
  return pcre_exec(code, extra, subject.data(), static_cast<int>(subject.size()), 0, exec_options,
                   vector.data(), static_cast<int>(vector.size()));
}

}  // namespace

limits_reached probe_limits(const std::string& pattern, std::string_view subject,
                            unsigned long recursion_limit) {
  limits_reached reached;
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile(pattern.c_str(), compile_options, &error, &offset, nullptr);
  if (code == nullptr) return reached;

  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = recursion_limit;
  const int interpreted = run(code, &limits, subject);
  reached.interpreter_match_limit = interpreted == PCRE_ERROR_MATCHLIMIT;
  reached.recursion_limit = interpreted == PCRE_ERROR_RECURSIONLIMIT;

  if (pcre_extra* study = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error)) {
    int has_jit_code = 0;
    if (pcre_fullinfo(code, study, PCRE_INFO_JIT, &has_jit_code) == 0 && has_jit_code) {
      const int jitted = run(code, study, subject);
      reached.jit_match_limit = jitted == PCRE_ERROR_MATCHLIMIT;
      reached.jit_stack_limit = jitted == PCRE_ERROR_JIT_STACKLIMIT;
    }
    pcre_free_study(study);
  }
  pcre_free(code);
  return reached;
}

bool needs_more_steps_than(const std::string& pattern, std::string_view subject,
                           unsigned long steps) {
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile(pattern.c_str(), compile_options, &error, &offset, nullptr);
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
