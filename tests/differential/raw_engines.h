// One pattern on PCRE 8.39 directly, on its interpreter and on its JIT, with
// the library's options and modest run-time limits, so that a comparison of
// the two stays fast and a limit is told apart from an answer.
#pragma once

#include <pcre.h>

#include <array>
#include <string>
#include <string_view>

#include "engine/engine_settings.h"
#include "engine/pcre_regex.h"
#include "raw_pcre.h"

namespace regex_campaign {

// What one pcre_exec said.
struct exec_result {
  int code;
  bool empty_match;  // a match of length 0, which PCRE_NOTEMPTY should rule out

  bool stopped_at_limit() const noexcept;
  bool matched() const noexcept { return code >= 0; }
};

// Whether the two answers differ where neither engine hit a limit.
bool disagree(exec_result interpreter, exec_result jit) noexcept;

// What compile studies the pattern for: the JIT, or the interpreter's
// start-up optimisations alone (its first-character bitmap and minimum
// subject length).
enum class study_for { jit, interpreter };

class raw_engines {
 public:
  // Compiles with UTF8|NEWLINE_ANY|CASELESS and studies it; false when the
  // pattern does not compile.
  bool compile(const std::string& pattern, study_for study = study_for::jit);

  // Whether the JIT produced code for the compiled pattern.
  bool has_jit() const noexcept { return jit_ != nullptr; }
  // Whether studying for the interpreter found anything to use.
  bool has_study_data() const noexcept { return studied_ != nullptr; }
  // Whether that data would start a match inside a CR LF, where PCRE alone
  // does not (pcre_regex.h).
  bool study_starts_inside_crlf() const noexcept {
    return regex_ext::start_up_starts_inside_crlf(code_.get(), studied_.get());
  }
  const pcre* code() const noexcept { return code_.get(); }
  // Whether the library would ask the JIT for the compiled pattern at all:
  // PCRE made code and the library's policy allows it. PCRE 8.39's JIT
  // fails on some patterns the policy keeps off it, crashing on a few
  // (seeds 4242 and 3921), and its answer there is no judge of the library.
  bool library_runs_jit(const std::string& pattern) const;

  // The interpreter without study data.
  exec_result run_interpreter(std::string_view subject);
  exec_result run_jit(std::string_view subject);
  // The interpreter with the study data, under the same limits.
  exec_result run_studied(std::string_view subject);

 private:
  exec_result run(pcre_extra* extra, std::string_view subject);

  regex_ext::pcre_code_owner code_;
  regex_ext::pcre_study_owner jit_;
  regex_ext::pcre_study_owner studied_;
  // Made once and lent to every pattern this object compiles.
  regex_ext::pcre_jit_stack_owner jit_stack_;
  std::array<int, regex_ext::engine_settings::capture_vector_size> vector_{};
};

}  // namespace regex_campaign
