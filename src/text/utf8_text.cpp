#include "text/utf8_text.h"

#include <cstring>

namespace regex_ext {
namespace {

constexpr char16_t replacement_character = u'\uFFFD';

bool in_range(unsigned char byte, unsigned char low, unsigned char high) noexcept {
  return byte >= low && byte <= high;
}

// The allowed range of the second byte of a multi-byte sequence depends on its
// lead byte; this is what rules out overlongs (E0, F0), encoded surrogates (ED)
// and values above U+10FFFF (F4). Every later byte is a plain 80..BF.
struct lead_byte_rule {
  int continuation_count;  // 0: the byte cannot start a sequence
  unsigned char second_low;
  unsigned char second_high;
};

lead_byte_rule rule_for(unsigned char lead) noexcept {
  if (in_range(lead, 0xC2, 0xDF)) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (in_range(lead, 0xE1, 0xEF)) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (in_range(lead, 0xF1, 0xF3)) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};  // 80..C1 and F5..FF
}

}  // namespace

text utf8_to_text(const char* host_text) {
  if (host_text == nullptr || host_text[0] == '\0') return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(host_text);
  const std::size_t length = std::strlen(host_text);

  // One unit per input byte at most, so this buffer always suffices.
  text units(length, u'\0');
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      units[written++] = lead;
      ++i;
      continue;
    }
    const lead_byte_rule rule = rule_for(lead);
    if (rule.continuation_count == 0) {
      units[written++] = replacement_character;
      ++i;
      continue;
    }
    // The terminating zero byte fails every range test, so a sequence cut off
    // by the end of the text stops here without reading past it.
    char32_t code_point = lead & (0x3F >> rule.continuation_count);
    std::size_t taken = 1;
    bool well_formed = true;
    for (int k = 0; k < rule.continuation_count; ++k) {
      const unsigned char next = bytes[i + taken];
      const bool fits = k == 0 ? in_range(next, rule.second_low, rule.second_high)
                               : in_range(next, 0x80, 0xBF);
      if (!fits) {
        well_formed = false;
        break;
      }
      code_point = (code_point << 6) | (next & 0x3F);
      ++taken;
    }
    i += taken;
    if (!well_formed) {
      // The bytes taken so far are one maximal ill-formed subpart; the byte
      // that did not fit starts afresh.
      units[written++] = replacement_character;
    } else if (code_point < 0x10000) {
      units[written++] = static_cast<char16_t>(code_point);
    } else {
      code_point -= 0x10000;
      units[written++] = static_cast<char16_t>(0xD800 + (code_point >> 10));
      units[written++] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  units.resize(written);
  return units;
}

namespace {

bool is_high_surrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool starts_pair(std::u16string_view units, std::size_t i) noexcept {
  return is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1]);
}

}  // namespace

std::string text_to_utf8(std::u16string_view units) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      length += 1;
    } else if (unit < 0x800) {
      length += 2;
    } else if (starts_pair(units, i)) {
      length += 4;
      ++i;
    } else {
      length += 3;  // any other unit, an unpaired surrogate's U+FFFD included
    }
  }

  std::string bytes(length, '\0');
  std::size_t out = 0;
  auto put = [&](unsigned value) { bytes[out++] = static_cast<char>(value); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code_point = units[i];
    if (starts_pair(units, i)) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      code_point = replacement_character;
    }
    if (code_point < 0x80) {
      put(code_point);
    } else if (code_point < 0x800) {
      put(0xC0 | (code_point >> 6));
      put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      put(0xE0 | (code_point >> 12));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    } else {
      put(0xF0 | (code_point >> 18));
      put(0x80 | ((code_point >> 12) & 0x3F));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    }
  }
  return bytes;
}

}  // namespace regex_ext
