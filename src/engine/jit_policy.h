// Where PCRE 8.39's JIT answers exactly as its interpreter does. The
// interpreter's answer is the one the library gives; the JIT may stand in for
// it only for patterns, and subjects, on which the two cannot differ.
#pragma once

#include <pcre.h>

#include <string_view>

#include "reading/pattern_facts.h"

namespace regex_ext {

class jit_policy {
 public:
  // From the pattern's facts and its compiled code.
  static jit_policy for_pattern(const pattern_facts& facts, const pcre* code) noexcept;

  // Whether the pattern may move to the JIT at all.
  bool allows_jit() const noexcept { return allows_jit_; }

  // Whether the JIT may answer for this subject; called on every row, so
  // cheap: no allocation, at most a scan of the subject.
  bool allows_subject(std::string_view subject) const noexcept;

 private:
  bool allows_jit_ = false;
  // The interpreter never starts a match between the CR and the LF of a CR
  // LF in the subject unless the pattern names CR or LF itself; the JIT
  // does, so such a subject is left to the interpreter.
  bool crlf_subjects_differ_ = true;
};

}  // namespace regex_ext
