// Which ASCII characters a pattern character matches under PCRE's caseless
// UTF-8 matching, the only ones an all-ASCII subject can offer it; and which
// ASCII pattern characters match anything beyond ASCII.
//
// An ASCII letter matches its other case; two characters beyond ASCII match
// ASCII letters too (U+212A KELVIN SIGN k and K, U+017F LATIN SMALL LETTER
// LONG S s and S), and every other one matches no ASCII character at all.
#pragma once

#include <optional>

namespace regex_ext {

// The ASCII characters one pattern character matches, as the byte test
// (subject_byte | ignored_bit) == folded: folded is the lower case of a
// letter, and ignored_bit is 0x20 for a letter, 0 for anything else.
struct ascii_fold {
  unsigned char folded;
  unsigned char ignored_bit;

  friend bool operator==(const ascii_fold&, const ascii_fold&) = default;
};

// None when the character, matched caselessly, matches no ASCII character.
std::optional<ascii_fold> caseless_ascii_fold(char32_t pattern_character) noexcept;

// Whether a pattern character folded so also matches a character beyond
// ASCII: k and s do (U+212A, U+017F); no other ASCII character does.
bool matches_beyond_ascii(ascii_fold fold) noexcept;

}  // namespace regex_ext
