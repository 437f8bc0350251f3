#include "raw_engines.h"

#include <utility>

namespace regex_campaign {
namespace {

constexpr int compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY | PCRE_CASELESS;
constexpr int exec_options = PCRE_NOTEMPTY;

// Enough for every short subject the grammar makes, short of catastrophic
// backtracking; a case then costs at most some milliseconds. The recursion
// limit needs about 5 MB of an 8 MiB thread stack.
constexpr unsigned long match_limit = 200'000;
constexpr unsigned long recursion_limit = 10'000;
constexpr int jit_stack_first = 32 * 1024;
constexpr int jit_stack_most = 1024 * 1024;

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
  code_ = regex_test::compile_raw(pattern.c_str(), compile_options);
  if (!code_) return false;
  if (purpose == study_for::interpreter) {
    const char* error = nullptr;
    studied_.reset(pcre_study(code_.get(), 0, &error));
    if (studied_) {
      studied_->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
      studied_->match_limit = match_limit;
      studied_->match_limit_recursion = recursion_limit;
    }
    return true;
  }
  regex_test::raw_study study = regex_test::study_for_jit(code_.get());
  if (regex_test::has_jit_code(code_.get(), study.get())) {
    if (!jit_stack_) jit_stack_.reset(pcre_jit_stack_alloc(jit_stack_first, jit_stack_most));
    pcre_assign_jit_stack(study.get(), nullptr, jit_stack_.get());
    study->flags |= PCRE_EXTRA_MATCH_LIMIT;
    study->match_limit = match_limit;
    jit_ = std::move(study);
  }
  return true;
}

exec_result raw_engines::run_interpreter(std::string_view subject) {
  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit = match_limit;
  limits.match_limit_recursion = recursion_limit;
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
                           exec_options, vector_.data(), static_cast<int>(vector_.size()));
  return {rc, rc >= 0 && vector_[0] == vector_[1]};
}

}  // namespace regex_campaign
