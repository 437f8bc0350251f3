#include "raw_engines.h"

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

bool raw_engines::compile(const std::string& pattern) {
  jit_.reset();
  const char* error = nullptr;
  int offset = 0;
  code_.reset(pcre_compile(pattern.c_str(), compile_options, &error, &offset, nullptr));
  if (!code_) return false;
  pcre_extra* study = pcre_study(code_.get(), PCRE_STUDY_JIT_COMPILE, &error);
  int has_jit_code = 0;
  if (study != nullptr && pcre_fullinfo(code_.get(), study, PCRE_INFO_JIT, &has_jit_code) == 0 &&
      has_jit_code) {
    if (!jit_stack_) jit_stack_.reset(pcre_jit_stack_alloc(jit_stack_first, jit_stack_most));
    pcre_assign_jit_stack(study, nullptr, jit_stack_.get());
    study->flags |= PCRE_EXTRA_MATCH_LIMIT;
    study->match_limit = match_limit;
    jit_.reset(study);
  } else {
    pcre_free_study(study);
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

exec_result raw_engines::run(pcre_extra* extra, std::string_view subject) {
  const int rc = pcre_exec(code_.get(), extra, subject.data(), static_cast<int>(subject.size()), 0,
                           exec_options, vector_.data(), static_cast<int>(vector_.size()));
  return {rc, rc >= 0 && vector_[0] == vector_[1]};
}

}  // namespace regex_campaign
