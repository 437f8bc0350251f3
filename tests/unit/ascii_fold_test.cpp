// The ASCII characters each pattern character matches, against PCRE's own
// caseless UTF-8 matching over every code point and every ASCII character.
#include <gtest/gtest.h>
#include <pcre.h>

#include <cstdio>
#include <memory>
#include <string>

#include "pattern/ascii_fold.h"

namespace regex_ext {
namespace {

constexpr int library_compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY | PCRE_CASELESS;

struct pcre_deleter {
  void operator()(pcre* code) const noexcept { pcre_free(code); }
};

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
  std::unique_ptr<pcre, pcre_deleter> code(
      pcre_compile(pattern, library_compile_options, &reason, &offset, nullptr));
  std::string matched(128, '0');
  if (!code) {
    ADD_FAILURE() << "PCRE rejects " << pattern << ": " << reason;
    return matched;
  }
  int vector[30];
  for (int from = 0; pcre_exec(code.get(), nullptr, all_ascii.data(), 128, from, 0, vector, 30) >= 0;
       from = vector[1]) {
    matched[static_cast<unsigned char>(all_ascii[vector[0]])] = '1';
  }
  return matched;
}

TEST(AsciiFold, AgreesWithPcreOnEveryCodePoint) {
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) all_ascii.push_back(static_cast<char>(c));
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const std::string expected = matched_by_pcre(code_point, all_ascii);
    ASSERT_EQ(accepted_by_fold(code_point), expected) << "U+" << std::hex << static_cast<unsigned>(code_point);
  }
}

}  // namespace
}  // namespace regex_ext
