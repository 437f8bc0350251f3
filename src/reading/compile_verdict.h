// Whether PCRE 8.39 certainly compiles a pattern (in UTF-8 mode, caseless
// or not, with any newline), judged item by item over a pattern_reader's
// reading: true only for a narrow, common surface that it cannot refuse,
// and false for anything else, which may compile or not. It lets a first
// use answer without the code where the pattern's literal condition rules
// the subject out: a pattern judged certain that PCRE refused would lose
// its error, so every "certain" must hold.
//
// The surface: at most longest_pattern bytes of printable ASCII, read with
// no gap between items (no comment, \Q or \E); literal characters and a
// backslash before punctuation; \d \D \s \S \w \W \b \B; classes of those
// (bar \b \B), with ranges between two plain characters in order, no POSIX
// name and no '[' inside; ( and (?: groups, balanced and at most
// deepest_nesting deep; |, ^, $ and .; * + ? and {n} {n,} {n,m} (n <= m <=
// 65535) after a character, a class, . or a set escape, the first three
// after a group too, each at most once marked lazy or possessive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reading/pattern_reader.h"

namespace regex_ext {

class compile_verdict {
 public:
  // Short enough that no pattern of the surface comes near the 64 KiB of
  // code PCRE allows: an item's code takes at most about 12 bytes a byte
  // of its text (a class of one member, 33 bytes and more).
  static constexpr std::size_t longest_pattern = 1000;
  static constexpr std::size_t deepest_nesting = 32;

  // For the pattern whose reading follows.
  explicit compile_verdict(std::string_view pattern) noexcept;

  // Takes the reading's next item: false, and ever after, once the pattern
  // is not certain to compile. Items past the end are not taken.
  bool take(const pattern_item& item) noexcept;
  // The same for the plain characters the reader stepped over at offset, as
  // many character items.
  bool take_plain_characters(std::size_t offset, std::string_view characters) noexcept;

  // Whether the items taken, up to and including the end, make a pattern
  // certain to compile.
  bool certain() const noexcept { return certain_ && ended_; }

 private:
  // What a quantifier may follow.
  enum class repeatable : std::uint8_t {
    no,            // nothing, an assertion, an alternation, a group's start, a marked repeat
    single_item,   // a character, a class, . or a set escape: any quantifier
    group,         // a group's end: * + ? only (PCRE copies a group a count repeats)
    after_repeat,  // a repeat, which only a lazy or a possessive mark may follow
  };

  bool take_quantifier(const pattern_item& item) noexcept;
  bool judge(const pattern_item& item) noexcept;

  std::size_t next_offset_ = 0;
  std::size_t depth_ = 0;
  repeatable last_ = repeatable::no;
  bool certain_;
  bool ended_ = false;
};

}  // namespace regex_ext
