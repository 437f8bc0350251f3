// The caseless literal search: its vector path and its byte path, at every
// offset around the 16-byte blocks, against a plain reference search.
#include "prefilter/literal_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "prefilter/ascii_fold.h"

namespace regex_ext {
namespace {

// Literals packed as a condition keeps them, folded as a pattern's ASCII
// characters are.
std::string packed_of(const std::vector<std::string>& texts) {
  std::string block;
  for (const std::string& text : texts) {
    std::string folded;
    std::string ignored_bits;
    for (const char c : text) {
      const auto fold = caseless_ascii_fold(static_cast<unsigned char>(c));
      folded.push_back(static_cast<char>(fold->folded));
      ignored_bits.push_back(static_cast<char>(fold->ignored_bit));
    }
    const std::size_t at = block.size();
    block.resize(at + packed_bytes(folded.size()));
    EXPECT_EQ(pack_literal(block.data() + at, folded, ignored_bits), block.data() + block.size());
  }
  return block;
}

// ASCII letters sit 32 apart, so 'a' (97) becomes 'A' (65). Digits, punctuation and bytes beyond
// ASCII come back unchanged.
char swapped_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

// Swapping one side is enough, because the swap is its own inverse. No bit is masked, so '@' and
// '`' stay different here.
bool same_caseless(char a, char b) { return a == b || swapped_case(a) == b; }

// The order of the answers is the rule under test: a literal found anywhere wins, even beside a
// byte beyond ASCII. With no needles, only the subject's bytes decide.
search_result reference_find(const std::string& subject, const std::vector<std::string>& needles) {
  for (const std::string& needle : needles) {
    // Adding to the offset, instead of subtracting the needle's size, keeps the unsigned
    // arithmetic from wrapping when the needle is longer than the subject.
    for (std::size_t at = 0; at + needle.size() <= subject.size(); ++at) {
      bool spelled = true;
      for (std::size_t k = 0; k < needle.size() && spelled; ++k) {
        spelled = same_caseless(subject[at + k], needle[k]);
      }
      if (spelled) return search_result::found;
    }
  }
  for (const char c : subject) {
    if (static_cast<unsigned char>(c) >= 0x80) return search_result::not_ascii;
  }
  return search_result::absent;
}

search_result search(const std::string& subject, const std::vector<std::string>& needles) {
  const std::string block = packed_of(needles);
  return find_any(subject, packed_literals(block.data(), needles.size()));
}

// A literal placed at every offset of subjects of every length up to a few
// blocks, in both cases, with a byte beyond ASCII before, inside the reach
// of the last block, or after it.
TEST(literal_search, finds_a_literal_at_every_offset) {
  // The needles run from 1 to 20 characters, so the last one is longer than a 16-byte block.
  for (const std::string needle : {"e", "ok", "Error", "x-1", "timeout!", "a long literal of 20"}) {
    for (std::size_t length = 0; length <= 50; ++length) {
      // No needle contains '.', so the filler cannot match by itself.
      const std::string filler(length, '.');
      EXPECT_EQ(search(filler, {needle}), search_result::absent);
      for (std::size_t at = 0; at + needle.size() <= length; ++at) {
        std::string subject = filler;
        subject.replace(at, needle.size(), needle);
        EXPECT_EQ(search(subject, {needle}), search_result::found) << subject;
        for (char& c : subject) c = swapped_case(c);
        EXPECT_EQ(search(subject, {needle}), search_result::found) << subject;
      }
      for (std::size_t at = 0; at < length; ++at) {
        std::string subject = filler;
        // One byte replaces a filler character and the length stays the same. A lone lead byte is
        // enough, since the search judges bytes and not whole characters.
        subject[at] = '\xC3';
        EXPECT_EQ(search(subject, {needle}), search_result::not_ascii) << length << " " << at;
      }
    }
  }
}

// Setting bit 0x20 folds letters only: '@' is not '`', '[' is not '{',
// and a digit or '-' matches itself alone.
TEST(literal_search, folds_letters_only) {
  // The carriage return rows cover the same trap outside the letters: 0x0D with bit 0x20 set is
  // 0x2D, which is '-'.
  const struct {
    std::string subject;
    std::string needle;
    search_result expected;
  } cases[] = {
      {"@@@@@@@@@@@@@@@@@@@@", "`", search_result::absent},
      {"[[[[[[[[[[[[[[[[[[[[[[", "{", search_result::absent},
      {"^^^^^^^^^^^^^^^^^^^^^^", "~", search_result::absent},
      {"\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r-", "-", search_result::found},
      {"............................\x0D", "-", search_result::absent},
      {"ERROR at line 4", "error", search_result::found},
      {"eRrOr", "ErRoR", search_result::found},
      {"err0r err or erro", "error", search_result::absent},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search(c.subject, {c.needle}), c.expected) << c.subject << " / " << c.needle;
  }
}

TEST(literal_search, agrees_with_the_reference_on_random_text) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(2026);
  const std::string alphabet = "abkKsSt-@`\xC3\xA9 ";
  for (int round = 0; round < 20000; ++round) {
    std::string subject(random() % 80, ' ');
    for (char& c : subject) c = alphabet[random() % alphabet.size()];
    // Zero needles is a valid draw, and then the answer can only be absent or not_ascii.
    std::vector<std::string> needles(random() % 4);
    for (std::string& needle : needles) {
      needle.resize(1 + random() % 3);
      // Only the first seven characters of the alphabet, all ASCII letters, go into needles, as
      // literal_of requires.
      for (char& c : needle) c = alphabet[random() % 7];
    }
    ASSERT_EQ(search(subject, needles), reference_find(subject, needles)) << subject;
  }
}

TEST(literal_search, starts_with) {
  const struct {
    std::string subject;
    std::string prefix;
    search_result expected;
  } cases[] = {
      {"The end", "the", search_result::found},
      {"the", "the", search_result::found},
      {"th", "the", search_result::absent},
      {"", "the", search_result::absent},
      {"then", "the", search_result::found},
      {"a the", "the", search_result::absent},
      {"th\xC3\xA9", "the", search_result::not_ascii},
      {"\xE2\x84\xAAo", "ko", search_result::not_ascii},  // KELVIN SIGN, o
      {"tx\xC3\xA9", "the", search_result::absent},       // decided before the é
  };
  for (const auto& c : cases) {
    const std::string block = packed_of({c.prefix});
    EXPECT_EQ(starts_with(c.subject, *packed_literals(block.data(), 1).begin()), c.expected)
        << c.subject;
  }
}

}  // namespace
}  // namespace regex_ext
