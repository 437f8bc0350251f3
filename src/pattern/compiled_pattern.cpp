/*
 * Runs one pattern's match tests, putting off both the compile and the match scratch until a test
 * needs them. Each test gets its code from compiled_code(), counts a use on it, then matches with
 * this object's own scratch.
 */
#include "pattern/compiled_pattern.h"

#include "engine/pcre_regex.h"
#include "pattern/row_path.h"
#include "text/utf8_text.h"

namespace regex_ext {
compiled_pattern::compiled_pattern(std::string utf8_pattern, pattern_option options,
                                   std::shared_ptr<pcre_regex> code) noexcept
    : pattern_(std::move(utf8_pattern)), options_(options), code_(std::move(code)) {}

compiled_pattern::~compiled_pattern() = default;

std::unique_ptr<compiled_pattern> compiled_pattern::create(std::u16string_view pattern,
                                                           pattern_option options) {
  // Plain new, since std::make_unique cannot reach the private constructor.
  return std::unique_ptr<compiled_pattern>(
      new compiled_pattern(text_to_utf8(pattern), options, nullptr));
}

std::unique_ptr<compiled_pattern> compiled_pattern::create_from_utf8(
    std::string_view engine_pattern, pattern_option options) {
  return std::unique_ptr<compiled_pattern>(
      new compiled_pattern(std::string(engine_pattern), options, nullptr));
}

std::unique_ptr<compiled_pattern> compiled_pattern::sharing(std::shared_ptr<pcre_regex> code) {
  // The empty text and options are never read: compiled_code() compiles only while code_ is null.
  return std::unique_ptr<compiled_pattern>(
      new compiled_pattern(std::string(), pattern_option::none, std::move(code)));
}

pcre_regex& compiled_pattern::compiled_code() {
  if (!code_) {
    code_ = pcre_regex::compile(pattern_, options_);
  }
  // Outside the branch, so shared code and repeated tests are checked too.
  code_->check_compiled();
  return *code_;
}

match_scratch& compiled_pattern::scratch() {
  if (!scratch_) scratch_ = std::make_unique<match_scratch>();
  return *scratch_;
}

bool compiled_pattern::is_match(std::u16string_view subject) {
  const std::string utf8 = text_to_utf8(subject);
  pcre_regex& code = compiled_code();
  // pattern_cache compares this count between sightings to learn that a host kept a pattern it
  // offered.
  code.count_use();
  return match_engine_text(code, scratch(), utf8);
}

bool compiled_pattern::is_match_host_text(const char* host_text, std::size_t host_length) {
  // Returning here also means a faulty pattern raises nothing and no use is counted.
  if (is_empty_host_text(host_text, host_length)) return false;
  pcre_regex& code = compiled_code();
  code.count_use();
  return match_host_text(code, scratch(), host_text, host_length);
}

}  // namespace regex_ext
