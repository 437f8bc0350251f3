#include "unfiltered_pcre.h"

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

bool is_limit(int rc) {
  return rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT ||
         rc == PCRE_ERROR_JIT_STACKLIMIT;
}

}  // namespace

unfiltered_answer unfiltered_pcre(const std::string& pattern, std::string_view subject) {
  const char* error = nullptr;
  int offset = 0;
  pcre* code = pcre_compile(pattern.c_str(), compile_options, &error, &offset, nullptr);
  if (code == nullptr) return unfiltered_answer::not_compiled;
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = regex_ext::exec_recursion_limit();
  const int interpreted = run(code, &limits, subject);
  bool stopped = is_limit(interpreted);
  bool matched = interpreted >= 0;
  if (pcre_extra* study = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error)) {
    int has_jit_code = 0;
    if (pcre_fullinfo(code, study, PCRE_INFO_JIT, &has_jit_code) == 0 && has_jit_code) {
      const int jitted = run(code, study, subject);
      stopped = stopped || is_limit(jitted);
      matched = matched || jitted >= 0;
    }
    pcre_free_study(study);
  }
  pcre_free(code);
  if (matched) return unfiltered_answer::match;
  return stopped ? unfiltered_answer::stopped_at_limit : unfiltered_answer::no_match;
}

}  // namespace regex_fuzz
