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

int pattern_flags(pattern_option options) noexcept {
  const bool caseless =
      (static_cast<unsigned>(options) & static_cast<unsigned>(pattern_option::ignore_case)) != 0;
  return caseless ? static_cast<int>(pcre_regex::option::caseless) : 0;
}

}  // namespace

void pcre_regex::pcre_free_deleter::operator()(const void* block) const noexcept {
  pcre_free(const_cast<void*>(block));
}

pcre_regex::pcre_regex(std::string utf8_pattern, int extra_compile_options)
    : tables_(pcre_maketables()),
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

  pcre_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = exec_recursion_limit();

  const int rc = pcre_exec(code_.get(), &limits, well_formed_subject.data(),
                           static_cast<int>(well_formed_subject.size()),
                           0, exec_options_, capture_vector_.data(),
                           static_cast<int>(capture_vector_.size()));
  if (rc >= 0) return true;  // 0: a match whose groups did not all fit the vector
  switch (rc) {
    case PCRE_ERROR_NOMEMORY:
      throw std::bad_alloc();
    case PCRE_ERROR_NOMATCH:
    case PCRE_ERROR_MATCHLIMIT:
    case PCRE_ERROR_RECURSIONLIMIT:
      return false;
    default:
      // Every other run-time error is no match as well. None is expected: the
      // arguments are fixed and the subject is well-formed UTF-8.
      return false;
  }
}

compiled_pattern::compiled_pattern(std::string utf8_pattern, pattern_option options)
    : regex_(std::move(utf8_pattern), pattern_flags(options)) {}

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
