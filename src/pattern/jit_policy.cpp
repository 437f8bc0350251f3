#include "pattern/jit_policy.h"

namespace regex_ext {

jit_policy jit_policy::for_pattern(std::string_view pattern, const pcre* /*code*/) noexcept {
  jit_policy policy;
  // Backtracking verbs such as (*COMMIT) and (*SKIP), and leading settings
  // such as (*CR), can act differently under the start-of-match optimisations
  // that come with study data.
  policy.allows_jit_ = pattern.find("(*") == std::string_view::npos;
  return policy;
}

bool jit_policy::allows_subject(std::string_view /*subject*/) const noexcept { return true; }

}  // namespace regex_ext
