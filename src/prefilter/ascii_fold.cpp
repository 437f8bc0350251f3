#include "prefilter/ascii_fold.h"

namespace regex_ext {

std::optional<ascii_fold> caseless_ascii_fold(char32_t pattern_character) noexcept {
  constexpr unsigned char case_bit = 0x20;
  // PCRE's Unicode data gives these two ASCII letters in their case sets;
  // tests/unit/ascii_fold_test.cpp checks every code point against PCRE.
  constexpr char32_t kelvin_sign = 0x212A;
  constexpr char32_t long_s = 0x017F;
  if (pattern_character == kelvin_sign) return ascii_fold{'k', case_bit};
  if (pattern_character == long_s) return ascii_fold{'s', case_bit};
  if (pattern_character >= 0x80) return std::nullopt;
  const auto c = static_cast<unsigned char>(pattern_character);
  if (c >= 'A' && c <= 'Z') return ascii_fold{static_cast<unsigned char>(c | case_bit), case_bit};
  if (c >= 'a' && c <= 'z') return ascii_fold{c, case_bit};
  return ascii_fold{c, 0};
}

bool matches_beyond_ascii(ascii_fold fold) noexcept {
  return fold.ignored_bit != 0 && (fold.folded == 'k' || fold.folded == 's');
}

}  // namespace regex_ext
