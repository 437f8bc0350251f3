#include "pattern/row_path.h"

#include <optional>

#include "engine/pcre_regex.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

// PCRE's answer where the literal condition knows it already: 0 for a text
// it rules out, 1 for one it finds certain, neither of which then needs a
// repair or the engine.
std::optional<bool> answer_before_engine(const pcre_regex& code, std::string_view text) noexcept {
  switch (code.answer_from_literals(text)) {
    case literal_answer::no_match:
      return false;
    case literal_answer::match:
      return true;
    case literal_answer::unknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

bool match_host_text(pcre_regex& code, match_scratch& scratch, const char* host_text,
                     std::size_t host_length) {
  if (const std::optional<bool> known = answer_before_engine(code, {host_text, host_length})) {
    return *known;
  }
  const large_scratch_release release(scratch.repaired_subject());
  return code.matches(scratch, scratch.engine_subject(host_text, host_length));
}

bool match_engine_text(pcre_regex& code, match_scratch& scratch, std::string_view engine_text) {
  if (const std::optional<bool> known = answer_before_engine(code, engine_text)) return *known;
  return code.matches(scratch, engine_text);
}

}  // namespace regex_ext
