// A reading of a pattern's text as PCRE reads it (escapes, quoting with
// \Q...\E, character classes, comments), for what the library must know of a
// pattern before it lets the engine run it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace regex_ext {

// The byte offset of the first \C that PCRE reads as the single-byte escape
// in a pattern that compiled; none when every \C in it is a literal (\\C,
// \Q\C\E, a comment).
std::optional<std::size_t> find_single_byte_escape(std::string_view pattern) noexcept;

}  // namespace regex_ext
