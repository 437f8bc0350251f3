#include "text/utf8_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace regex_ext {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) noexcept {
  return byte >= low && byte <= high;
}

// One multi-byte sequence, or one maximal ill-formed subpart of it.
struct sequence {
  char32_t code_point;  // U+FFFD when the bytes are ill-formed
  std::size_t length;   // bytes taken
  bool well_formed;
};

// Decodes the sequence that starts with a byte of 80..FF at bytes[0]. The text
// is zero-terminated, and the zero byte fails every range test below, so a
// sequence cut off by the end of the text stops there without reading past it.
//
// The allowed range of the second byte depends on the lead byte; this is what
// rules out overlongs (E0, F0), encoded surrogates (ED) and values above
// U+10FFFF (F4). Every later byte is a plain 80..BF. When a byte does not fit,
// the bytes before it are one maximal ill-formed subpart and become one U+FFFD;
// the byte that did not fit starts afresh.
inline sequence decode_sequence(const unsigned char* bytes) noexcept {
  const unsigned char lead = bytes[0];
  int continuations = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    continuations = 1;
  } else if (lead == 0xE0) {
    continuations = 2, second_low = 0xA0;
  } else if (lead == 0xED) {
    continuations = 2, second_high = 0x9F;
  } else if (in_range(lead, 0xE1, 0xEF)) {
    continuations = 2;
  } else if (lead == 0xF0) {
    continuations = 3, second_low = 0x90;
  } else if (in_range(lead, 0xF1, 0xF3)) {
    continuations = 3;
  } else if (lead == 0xF4) {
    continuations = 3, second_high = 0x8F;
  } else {
    return {replacement_character, 1, false};  // 80..C1 and F5..FF start nothing
  }

  char32_t code_point = lead & (0x3F >> continuations);
  for (int k = 1; k <= continuations; ++k) {
    const unsigned char next = bytes[k];
    const bool fits = k == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xBF);
    if (!fits) return {replacement_character, static_cast<std::size_t>(k), false};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, static_cast<std::size_t>(continuations) + 1, true};
}

// Writes the shortest UTF-8 form of a code point (not a surrogate) at out.
std::size_t encode_code_point(char32_t code_point, char* out) noexcept {
  auto put = [&out](char32_t value) { *out++ = static_cast<char>(value); };
  if (code_point < 0x80) {
    put(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
    return 3;
  }
  put(0xF0 | (code_point >> 18));
  put(0x80 | ((code_point >> 12) & 0x3F));
  put(0x80 | ((code_point >> 6) & 0x3F));
  put(0x80 | (code_point & 0x3F));
  return 4;
}

// The high bit of each byte of the eight at bytes that is zero or not
// ASCII: (b & 7F) + 7F carries into bit 7 unless b & 7F is 0, and never past
// it; b's own high bit marks the rest.
std::uint64_t special_bytes(const unsigned char* bytes) noexcept {
  constexpr std::uint64_t low_seven_bits = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (~((word & low_seven_bits) + low_seven_bits) | word) & high_bits;
}

// The offset of the first zero byte or of the first byte that is not part of
// a well-formed sequence, whichever comes first; length when there is none.
// ASCII, nearly all real text, goes 32 bytes and then eight at a time, and
// each word that holds a zero or non-ASCII byte leads straight to the first
// of them.
std::size_t first_zero_or_ill_formed(const unsigned char* bytes, std::size_t length) noexcept {
  std::size_t i = 0;
  // Runs of plain ASCII, 32 bytes a step with one test; a step that holds
  // anything else is left to the loop below, which finds it.
  while (length - i >= 32 && (special_bytes(bytes + i) | special_bytes(bytes + i + 8) |
                              special_bytes(bytes + i + 16) | special_bytes(bytes + i + 24)) == 0) {
    i += 32;
  }
  while (i < length) {
    if constexpr (std::endian::native == std::endian::little) {
      if (length - i >= 8) {
        const std::uint64_t special = special_bytes(bytes + i);
        if (special == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
    }
    const unsigned char byte = bytes[i];
    if (byte == 0) return i;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const sequence next = decode_sequence(bytes + i);
    if (!next.well_formed) return i;
    i += next.length;
  }
  return length;
}

bool is_high_surrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool starts_pair(std::u16string_view units, std::size_t i) noexcept {
  return is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1]);
}

}  // namespace

text utf8_to_text(const char* host_text) {
  if (host_text == nullptr || host_text[0] == '\0') return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(host_text);
  const std::size_t length = std::strlen(host_text);

  // One unit per input byte at most, so this buffer always suffices.
  text units(length, u'\0');
  std::size_t written = 0;
  for (std::size_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      units[written++] = bytes[i++];
      continue;
    }
    const sequence next = decode_sequence(bytes + i);
    i += next.length;
    if (next.code_point < 0x10000) {
      units[written++] = static_cast<char16_t>(next.code_point);
    } else {
      const char32_t offset = next.code_point - 0x10000;
      units[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
      units[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  units.resize(written);
  return units;
}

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
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code_point = units[i];
    if (starts_pair(units, i)) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      code_point = replacement_character;
    }
    out += encode_code_point(code_point, bytes.data() + out);
  }
  return bytes;
}

utf8_character first_utf8_character(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  // decode_sequence stops at a zero byte: a copy ending in one keeps it
  // within the text.
  unsigned char bytes[5] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 4));
  const sequence read = decode_sequence(bytes);
  return {read.code_point, read.length, read.well_formed};
}

large_scratch_release::~large_scratch_release() {
  constexpr std::size_t most_kept = 64 * 1024;
  if (scratch_.capacity() > most_kept) std::string().swap(scratch_);
}

std::string_view engine_utf8(const char* host_text, std::size_t host_length, std::string& scratch) {
  if (host_text == nullptr) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(host_text);
  std::size_t i = first_zero_or_ill_formed(bytes, host_length);
  if (i == host_length || bytes[i] == 0) return {host_text, i};

  // Each byte from here on becomes at most three: an ill-formed one is EF BF BD.
  // The buffer only ever grows, so a run of ill-formed rows fills it once.
  const std::size_t length = std::strlen(host_text + i) + i;
  const std::size_t most = i + 3 * (length - i);
  if (scratch.size() < most) scratch.resize(most);
  std::memcpy(scratch.data(), host_text, i);
  std::size_t out = i;
  while (i < length) {
    if (bytes[i] < 0x80) {
      scratch[out++] = static_cast<char>(bytes[i++]);
      continue;
    }
    const sequence next = decode_sequence(bytes + i);
    i += next.length;
    out += encode_code_point(next.code_point, scratch.data() + out);
  }
  return {scratch.data(), out};
}

}  // namespace regex_ext
