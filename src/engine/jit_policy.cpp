#include "engine/jit_policy.h"

#include <cstring>

namespace regex_ext {

jit_policy jit_policy::for_pattern(const pattern_facts& facts, const pcre* code) noexcept {
  jit_policy policy;
  int names_cr_or_lf = 0;
  int first_byte = 0;
  if (!facts.jit_safe || pcre_fullinfo(code, nullptr, PCRE_INFO_HASCRORLF, &names_cr_or_lf) != 0 ||
      pcre_fullinfo(code, nullptr, PCRE_INFO_FIRSTBYTE, &first_byte) != 0) {
    return policy;
  }
  // -1: the interpreter tries only the start of the subject and of each
  // line, as every branch begins with .* -- which PCRE also finds inside a
  // leading lookahead, (?=.*a)b, where the JIT tries every position.
  constexpr int starts_only_at_lines = -1;
  if (facts.has_assertions && first_byte == starts_only_at_lines) return policy;
  policy.allows_jit_ = true;
  policy.crlf_subjects_differ_ = names_cr_or_lf == 0;
  return policy;
}

bool jit_policy::allows_subject(std::string_view subject) const noexcept {
  if (!crlf_subjects_differ_) return true;
  const char* const end = subject.data() + subject.size();
  for (const char* at = subject.data(); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return true;
    if (at + 1 < end && at[1] == '\n') return false;
  }
  return true;
}

}  // namespace regex_ext
