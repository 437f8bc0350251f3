// The library matches well-formed host text in place and repairs only
// ill-formed text. These tests hold that path to the literal one, decode to
// internal text and encode back, on random and adversarial input.
#include <gtest/gtest.h>
#include <pcre.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pattern/compiled_pattern.h"
#include "raw_pcre.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

// Pieces that random texts are made of: ASCII, multi-byte characters, every
// kind of ill-formed stretch, line ends, and zero bytes that cut the text.
const std::vector<std::string> text_pieces = {
    "a",
    "b",
    "c",
    "A",
    "B",
    "x",
    "0",
    "9",
    "-",
    " ",
    "\t",
    "\n",
    "\r",
    "\v",
    "\f",
    "ab",
    "abc",
    "the ",
    "ing",
    "(",
    ")",
    "|",
    "*",
    "\xC3\xA9",          // é
    "\xC3\x89",          // É
    "\xC3\x9F",          // ß
    "\xE6\x9D\xB1",      // 東
    "\xE2\x80\xA8",      // LINE SEPARATOR
    "\xC2\x85",          // NEL
    "\xEF\xBB\xBF",      // byte-order mark
    "\xF0\x9F\x98\x80",  // U+1F600
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
    "\xEF\xBF\xBD",      // U+FFFD itself
    "\x80",
    "\xBF",
    "\xC0\xAF",
    "\xC1",
    "\xC2",
    "\xE0\x80\x80",
    "\xE2\x82",
    "\xED\xA0\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF5",
    "\xF8\x88\x80\x80\x80",
    "\xFE",
    "\xFF",
    "\xF0\x9F\x98",
    std::string(1, '\0'),
};

std::string random_text(std::mt19937& random, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, text_pieces.size() - 1);
  std::string result;
  for (std::size_t n = count(random); n > 0; --n) result += text_pieces[pick(random)];
  return result;
}

std::string literal_engine_bytes(const char* host_text) {
  return text_to_utf8(utf8_to_text(host_text));
}

TEST(engine_bytes, equal_the_round_trip_on_random_text) {
  std::mt19937 random(20261222);
  std::string scratch;
  for (int i = 0; i < 200000; ++i) {
    const std::string host = random_text(random, 12);
    ASSERT_EQ(engine_utf8(host.c_str(), host.size(), scratch), literal_engine_bytes(host.c_str()))
        << "host text (escaped): " << testing::PrintToString(host);
  }
}

TEST(engine_bytes, equal_the_round_trip_on_uniform_random_bytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> length(0, 40);
  std::string scratch;
  for (int i = 0; i < 200000; ++i) {
    std::string host(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : host) c = static_cast<char>(byte(random));
    ASSERT_EQ(engine_utf8(host.c_str(), host.size(), scratch), literal_engine_bytes(host.c_str()))
        << testing::PrintToString(host);
  }
}

// The engine is told not to check its subjects again, so whatever the
// library hands over must pass PCRE's own UTF-8 check.
TEST(engine_bytes, pass_pcres_own_utf8_check) {
  const pcre_code_owner code = regex_test::compile_raw("\\x{1}", PCRE_UTF8);
  ASSERT_NE(code, nullptr);
  std::mt19937 random(99);
  std::string scratch;
  int vector[30];
  for (int i = 0; i < 100000; ++i) {
    const std::string host = random_text(random, 12);
    const std::string_view bytes = engine_utf8(host.c_str(), host.size(), scratch);
    if (bytes.empty()) continue;  // never handed to the engine
    const int rc = pcre_exec(code.get(), nullptr, bytes.data(), static_cast<int>(bytes.size()), 0,
                             0, vector, 30);
    ASSERT_EQ(rc, PCRE_ERROR_NOMATCH) << testing::PrintToString(host);
  }
}

TEST(engine_bytes, well_formed_text_is_the_hosts_own_bytes) {
  std::string scratch;
  const char* host = "plain ASCII and caf\xC3\xA9 and \xF0\x9F\x98\x80";
  const std::string_view bytes = engine_utf8(host, std::strlen(host), scratch);
  EXPECT_EQ(bytes.data(), host);
  EXPECT_TRUE(scratch.empty());
  EXPECT_TRUE(engine_utf8(nullptr, 0, scratch).empty());
  EXPECT_TRUE(engine_utf8("", 0, scratch).empty());
}

// Pattern pieces: atoms, classes, groups and quantifiers, some of them faulty
// on their own, so that random patterns hit compile errors too.
const std::vector<std::string> pattern_pieces = {
    "a",         "b",       "c",        "x",        "ab",       ".",     "\\w",
    "\\d",       "\\s",     "\\b",      "\\B",      "^",        "$",     "[a-c]",
    "[^a]",      "(",       ")",        "(?:",      "(a|b)",    "|",     "*",
    "+",         "?",       "{2}",      "{0}",      "*?",       "(?=a)", "(?!b)",
    "\\x{FFFD}", "\\x{E9}", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "SS",    "\xE6\x9D\xB1",
    "\\p{L}",    "\\R",     "\\n",      "(?m)",     "(?s)",     "(?-i)", "\\Q(\\E",
    "[",         "]",       "\\",       "\xFF",     "\xC3",  // ill-formed bytes become U+FFFD in
                                                             // the pattern as well
};

std::string random_pattern(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> count(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, pattern_pieces.size() - 1);
  std::string result;
  for (std::size_t n = count(random); n > 0; --n) result += pattern_pieces[pick(random)];
  return result;
}

// What one match test said: an answer, or the message of what it raised.
std::string outcome(const std::function<bool()>& match_test) {
  try {
    return match_test() ? "1" : "0";
  } catch (const std::exception& failure) {
    return std::string("error: ") + failure.what();
  }
}

TEST(host_text_match, answers_as_the_literal_path_on_random_patterns_and_subjects) {
  std::mt19937 random(42);
  int compared = 0;
  for (int p = 0; p < 3000; ++p) {
    const std::string pattern_bytes = random_pattern(random);
    const text pattern = utf8_to_text(pattern_bytes.c_str());
    // One object per path, each reused over many subjects, as the cache does.
    auto literal = compiled_pattern::create(pattern, pattern_option::ignore_case);
    std::string scratch;
    auto fast = compiled_pattern::create_from_utf8(
        engine_utf8(pattern_bytes.c_str(), pattern_bytes.size(), scratch),
        pattern_option::ignore_case);
    for (int s = 0; s < 40; ++s) {
      const std::string subject = random_text(random, 10);
      const text subject_text = utf8_to_text(subject.c_str());
      const std::string expected =
          outcome([&] { return !subject_text.empty() && literal->is_match(subject_text); });
      const std::string actual =
          outcome([&] { return fast->is_match_host_text(subject.c_str(), subject.size()); });
      ASSERT_EQ(actual, expected) << "pattern " << testing::PrintToString(pattern_bytes)
                                  << " subject " << testing::PrintToString(subject);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3000 * 40);
}

// A pattern that keeps being used moves to PCRE's JIT after some match
// tests; from then on it must answer as the interpreter does. Random subjects
// here are short, far from where a run-time limit could stop either side.
TEST(jit_tier, answers_as_the_interpreter_on_random_patterns_and_subjects) {
  std::mt19937 random(1234);
  for (int p = 0; p < 3000; ++p) {
    const std::string pattern_bytes = random_pattern(random);
    const text pattern = utf8_to_text(pattern_bytes.c_str());
    auto interpreted = compiled_pattern::create(pattern, pattern_option::ignore_case);
    auto jitted = compiled_pattern::create(
        pattern, pattern_option::ignore_case | pattern_option::jit_when_reused);
    for (int s = 0; s < 60; ++s) {
      const std::string subject = random_text(random, 10);
      ASSERT_EQ(
          outcome([&] { return jitted->is_match_host_text(subject.c_str(), subject.size()); }),
          outcome([&] { return interpreted->is_match_host_text(subject.c_str(), subject.size()); }))
          << "pattern " << testing::PrintToString(pattern_bytes) << " subject "
          << testing::PrintToString(subject) << " at test " << s;
    }
  }
}

}  // namespace
}  // namespace regex_ext
