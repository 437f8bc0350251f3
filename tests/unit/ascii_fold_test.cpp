// The ASCII characters each pattern character matches, against PCRE's own
// caseless UTF-8 matching over every code point and every ASCII character.
#include "prefilter/ascii_fold.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <cstdio>
#include <string>

#include "raw_pcre.h"

namespace regex_ext {
namespace {

constexpr int library_compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY | PCRE_CASELESS;

// The ASCII characters the fold accepts, one flag per character.
std::string accepted_by_fold(char32_t code_point) {
  std::string accepted(128, '0');
  if (const auto fold = caseless_ascii_fold(code_point)) {
    for (int c = 0; c < 128; ++c) {
      if ((c | fold->ignored_bit) == fold->folded) accepted[c] = '1';
    }
  }
  return accepted;
}

// The ASCII characters PCRE matches with the pattern \x{code point}: every
// match in a subject that holds each of them once.
std::string matched_by_pcre(char32_t code_point, const std::string& all_ascii) {
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "\\x{%x}", static_cast<unsigned>(code_point));
  const char* reason = nullptr;
  int offset = 0;
  const regex_ext::pcre_code_owner code(
      pcre_compile(pattern, library_compile_options, &reason, &offset, nullptr));
  std::string matched(128, '0');
  if (!code) {
    ADD_FAILURE() << "PCRE rejects " << pattern << ": " << reason;
    return matched;
  }
  int vector[30];
  for (int from = 0;
       pcre_exec(code.get(), nullptr, all_ascii.data(), 128, from, 0, vector, 30) >= 0;
       from = vector[1]) {
    matched[static_cast<unsigned char>(all_ascii[vector[0]])] = '1';
  }
  return matched;
}

TEST(ascii_fold, agrees_with_pcre_on_every_code_point) {
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) all_ascii.push_back(static_cast<char>(c));
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const std::string expected = matched_by_pcre(code_point, all_ascii);
    ASSERT_EQ(accepted_by_fold(code_point), expected)
        << "U+" << std::hex << static_cast<unsigned>(code_point);
  }
}

// The other way round: each ASCII pattern character against every
// character beyond ASCII, which only k and s match (U+212A, U+017F).
TEST(ascii_fold, only_k_and_s_match_beyond_ascii) {
  std::string beyond_ascii;
  for (char32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char32_t value = code_point;
    char bytes[4];
    int length = value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    for (int k = length - 1; k > 0; --k, value >>= 6) {
      bytes[k] = static_cast<char>(0x80 | (value & 0x3F));
    }
    bytes[0] = static_cast<char>((length == 2 ? 0xC0 : length == 3 ? 0xE0 : 0xF0) | value);
    beyond_ascii.append(bytes, static_cast<std::size_t>(length));
  }
  for (int c = 0; c < 128; ++c) {
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "\\x{%x}", static_cast<unsigned>(c));
    const char* reason = nullptr;
    int offset = 0;
    const regex_ext::pcre_code_owner code(
        pcre_compile(pattern, library_compile_options, &reason, &offset, nullptr));
    ASSERT_TRUE(code) << pattern;
    std::string matched;
    int vector[30];
    for (int from = 0;
         pcre_exec(code.get(), nullptr, beyond_ascii.data(), static_cast<int>(beyond_ascii.size()),
                   from, PCRE_NO_UTF8_CHECK, vector, 30) >= 0;
         from = vector[1]) {
      matched.append(beyond_ascii, static_cast<std::size_t>(vector[0]),
                     static_cast<std::size_t>(vector[1] - vector[0]));
    }
    const auto fold = caseless_ascii_fold(static_cast<char32_t>(c));
    const char* expected = !matches_beyond_ascii(*fold) ? ""
                           : fold->folded == 'k'        ? "\xE2\x84\xAA"
                                                        : "\xC5\xBF";
    EXPECT_EQ(matched, expected) << pattern;
  }
}

}  // namespace
}  // namespace regex_ext
