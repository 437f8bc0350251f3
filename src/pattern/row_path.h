// The steps of one row on compiled code, in the one order every door takes:
// the empty test, the prefilter on the host's bytes, the repair of an
// ill-formed text, the engine. compiled_pattern's two ways in and the
// cache's all call these, so that no door can arrange them otherwise.
#pragma once

#include <cstddef>
#include <string_view>

namespace regex_ext {

class match_scratch;
class pcre_regex;

// Empty as the engine reads it (null, or host_length bytes and a zero byte,
// as engine_utf8 takes it): repairs make ill-formed bytes into characters,
// so only a text that ends at once is. Such a subject answers false without
// the pattern being compiled.
constexpr bool is_empty_host_text(const char* host_text, std::size_t host_length) noexcept {
  return host_text == nullptr || host_length == 0 || host_text[0] == '\0';
}

// The answer of code that compiled for a host text, not empty: the
// prefilter asks the host's bytes first, and only a text it neither rules
// out nor finds certain to match is repaired into the scratch where
// ill-formed, and matched.
bool match_host_text(pcre_regex& code, match_scratch& scratch, const char* host_text,
                     std::size_t host_length);

// The same for text in the engine's form already (well-formed UTF-8 without
// zero bytes), empty included.
bool match_engine_text(pcre_regex& code, match_scratch& scratch, std::string_view engine_text);

}  // namespace regex_ext
