#include "raw_engines.h"

#include <algorithm>
#include <utility>

#include "engine/engine_settings.h"
#include "engine/jit_policy.h"
#include "engine/match_frames.h"
#include "reading/pattern_facts.h"

namespace regex_campaign {
namespace {

using namespace regex_ext::engine_settings;

// The library's options; PCRE checks the subject's UTF-8 itself.
constexpr int judge_exec_options = exec_options & ~PCRE_NO_UTF8_CHECK;

// The judge's limits: enough for every short subject the grammar makes,
// short of catastrophic backtracking, so that a case costs at most some
// milliseconds (10,000 levels are 4 MB of frames on the heap). They need not
// be the library's, only never above them: a limit stops a match and never
// changes its answer, so a subject the judge answers within its limits the
// library answers within its own, and a subject where the judge stops is
// not compared; a difference is then never a limit the library met and the
// judge did not.
unsigned long match_limit() {
  unsigned long library_limit = 0;  // PCRE's own, which the library keeps
  pcre_config(PCRE_CONFIG_MATCH_LIMIT, &library_limit);
  return std::min(200'000UL, library_limit);
}
unsigned long recursion_limit() { return std::min(10'000UL, regex_ext::match_recursion_limit()); }

}  // namespace

bool exec_result::stopped_at_limit() const noexcept {
  return code == PCRE_ERROR_MATCHLIMIT || code == PCRE_ERROR_RECURSIONLIMIT ||
         code == PCRE_ERROR_JIT_STACKLIMIT;
}

bool disagree(exec_result interpreter, exec_result jit) noexcept {
  if (interpreter.stopped_at_limit() || jit.stopped_at_limit()) return false;
  return interpreter.matched() != jit.matched();
}

bool raw_engines::compile(const std::string& pattern, study_for purpose) {
  jit_.reset();
  studied_.reset();
  code_ = regex_test::compile_raw(pattern.c_str(), regex_compile_options);
  if (!code_) return false;
  if (purpose == study_for::interpreter) {
    const char* error = nullptr;
    studied_.reset(pcre_study(code_.get(), 0, &error));
    if (studied_) {
      studied_->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
      studied_->match_limit = match_limit();
      studied_->match_limit_recursion = recursion_limit();
    }
    return true;
  }
  regex_ext::pcre_study_owner study = regex_test::study_for_jit(code_.get());
  if (regex_test::has_jit_code(code_.get(), study.get())) {
    if (!jit_stack_) jit_stack_ = regex_test::library_jit_stack();
    pcre_assign_jit_stack(study.get(), nullptr, jit_stack_.get());
    study->flags |= PCRE_EXTRA_MATCH_LIMIT;
    study->match_limit = match_limit();
    jit_ = std::move(study);
  }
  return true;
}

exec_result raw_engines::run_interpreter(std::string_view subject) {
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit = match_limit();
  limits.match_limit_recursion = recursion_limit();
  return run(&limits, subject);
}

exec_result raw_engines::run_jit(std::string_view subject) { return run(jit_.get(), subject); }

exec_result raw_engines::run_studied(std::string_view subject) {
  return studied_ ? run(studied_.get(), subject) : run_interpreter(subject);
}

exec_result raw_engines::run(pcre_extra* extra, std::string_view subject) {
  // PCRE's interpreter reads entries it has not written in some patterns (a
  // reference to a group set in a failed assertion or an earlier repeat):
  // unset, as the library leaves them, so that no answer depends on the run
  // before.
  vector_.fill(-1);
  const int rc = pcre_exec(code_.get(), extra, subject.data(), static_cast<int>(subject.size()), 0,
                           judge_exec_options, vector_.data(), static_cast<int>(vector_.size()));
  return {rc, rc >= 0 && vector_[0] == vector_[1]};
}

bool raw_engines::library_runs_jit(const std::string& pattern) const {
  return has_jit() &&
         regex_ext::jit_policy::for_pattern(regex_ext::read_pattern_facts(pattern), code_.get())
             .allows_jit();
}

}  // namespace regex_campaign
