#include "pattern/compiled_pattern.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#include "pattern/stack_limits.h"

namespace regex_ext {
namespace {

constexpr int always_compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY;

// PCRE's compile error code for a failed allocation.
constexpr int compile_error_no_memory = 21;

// The sources are UTF-8, and so are the narrow literals built from them.
constexpr char missing_pattern_message[] = "RegEx に正規表現を指定する必要があります";

std::string compile_error_message(int offset, const char* reason) {
  return std::string("オフセット ") + std::to_string(offset) + " で正規表現にエラーがあります: " +
         reason;
}

// A pattern is JIT-compiled after this many match tests on the interpreter.
// The JIT costs 4 to 9 microseconds a pattern here, about 16 to 100 rows of
// the interpreter's cheapest work, so a statement over a handful of rows
// never pays for it, and a long one loses next to nothing by waiting.
constexpr unsigned interpreted_tests_before_jit = 16;

int pattern_flags(pattern_option options) noexcept {
  return has(options, pattern_option::ignore_case) ? static_cast<int>(pcre_regex::option::caseless)
                                                   : 0;
}

// Turns pcre_exec's code into the answer. Every run-time error is no match,
// except exhausted memory, which must not pass for an answer.
bool answer_for(int rc) {
  if (rc >= 0) return true;  // 0: a match whose groups did not all fit the vector
  switch (rc) {
    case PCRE_ERROR_NOMEMORY:
      throw std::bad_alloc();
    case PCRE_ERROR_NOMATCH:
    case PCRE_ERROR_MATCHLIMIT:
    case PCRE_ERROR_RECURSIONLIMIT:
      return false;
    default:
      // None of the others is expected: the arguments are fixed and the
      // subject is well-formed UTF-8.
      return false;
  }
}

}  // namespace

void pcre_regex::pcre_free_deleter::operator()(const void* block) const noexcept {
  pcre_free(const_cast<void*>(block));
}

pcre_regex::pcre_regex(std::string utf8_pattern, int extra_compile_options, bool jit_when_reused)
    : tables_(pcre_maketables()),
      tests_before_jit_(jit_when_reused ? interpreted_tests_before_jit : 0),
      pattern_(std::move(utf8_pattern)),
      compile_options_(always_compile_options | extra_compile_options) {
  if (!tables_) throw std::bad_alloc();
}

void pcre_regex::compile() {
  if (code_) return;
  if (pattern_.empty()) throw regex_error(missing_pattern_message);

  const std::size_t too_deep = first_paren_beyond_stack(pattern_);
  if (too_deep != std::string::npos) {
    throw regex_error(compile_error_message(
        static_cast<int>(too_deep), "parentheses are too deeply nested for the available stack"));
  }

  int error_code = 0;
  const char* reason = nullptr;
  int offset = 0;
  code_.reset(pcre_compile2(pattern_.c_str(), compile_options_, &error_code, &reason, &offset,
                            tables_.get()));
  if (code_) return;
  if (error_code == compile_error_no_memory) throw std::bad_alloc();
  throw regex_error(compile_error_message(offset, reason));
}

bool pcre_regex::matches(std::string_view well_formed_subject) {
  if (well_formed_subject.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("the subject is longer than the pattern engine accepts (2 GiB)");
  }

  const int length = static_cast<int>(well_formed_subject.size());
  const int vector_size = static_cast<int>(capture_vector_.size());

  if (tests_before_jit_ > 0 && --tests_before_jit_ == 0) jit_ = jit_compile();
  if (jit_ && jit_fits_on_stack()) {
    const int rc = pcre_exec(code_.get(), jit_.get(), well_formed_subject.data(), length, 0,
                             exec_options_, capture_vector_.data(), vector_size);
    // A match too deep for the JIT's stack is left to the interpreter, which
    // then answers exactly as it would have without the JIT.
    if (rc != PCRE_ERROR_JIT_STACKLIMIT) return answer_for(rc);
  }

  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = exec_recursion_limit();
  return answer_for(pcre_exec(code_.get(), &limits, well_formed_subject.data(), length, 0,
                              exec_options_, capture_vector_.data(), vector_size));
}

std::unique_ptr<pcre_extra, pcre_regex::study_deleter> pcre_regex::jit_compile() const {
  // Backtracking verbs such as (*COMMIT) and (*SKIP), and leading settings
  // such as (*CR), can act differently under the start-of-match optimisations
  // that come with study data, so such patterns stay on the interpreter.
  if (pattern_.find("(*") != std::string::npos) return nullptr;
  const char* error = nullptr;
  std::unique_ptr<pcre_extra, study_deleter> study(
      pcre_study(code_.get(), PCRE_STUDY_JIT_COMPILE, &error));
  if (!study) return nullptr;
  // Study data without JIT code (no executable memory, or an item the JIT
  // does not support) would change how the interpreter runs: drop it.
  int has_jit_code = 0;
  if (pcre_fullinfo(code_.get(), study.get(), PCRE_INFO_JIT, &has_jit_code) != 0 || !has_jit_code) {
    return nullptr;
  }
  return study;
}

compiled_pattern::compiled_pattern(std::string utf8_pattern, pattern_option options)
    : regex_(std::move(utf8_pattern), pattern_flags(options),
             has(options, pattern_option::jit_when_reused)) {}

std::unique_ptr<compiled_pattern> compiled_pattern::create(std::u16string_view pattern,
                                                           pattern_option options) {
  return std::unique_ptr<compiled_pattern>(new compiled_pattern(text_to_utf8(pattern), options));
}

bool compiled_pattern::is_match(std::u16string_view subject) {
  subject_ = text_to_utf8(subject);
  regex_.compile();
  return regex_.matches(subject_);
}

bool compiled_pattern::is_match_host_text(const char* host_text) {
  const std::string_view subject = engine_utf8(host_text, subject_);
  if (subject.empty()) return false;
  regex_.compile();
  return regex_.matches(subject);
}

}  // namespace regex_ext
