// Random patterns rich in what the literal prefilter reads (literals, their
// escapes, alternations, quantified letters, k and s beside their non-ASCII
// case partners, other non-ASCII letters, anchors), with a few items it must
// give up on; and subjects made from the pattern's own literals in every
// case, split, at both ends, and spelled with U+212A and U+017F.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_pieces.h"

// The grammar is laid out as tables of choices, a line each; the formatter
// would spread them one item a line.
// clang-format off

namespace regex_prefilter_campaign {

class literal_case_maker : private regex_campaign::shared_choices {
 public:
  explicit literal_case_maker(std::mt19937_64& random) : shared_choices{random} {}

  // A pattern; its literals' spellings are kept for subject().
  std::string pattern() {
    spellings_.clear();
    groups_ = 0;
    std::string result;
    if (below(3) == 0) result += below(2) ? "^" : "\\A";
    return result + alternation(2);
  }

  // Pieces of the latest pattern's literals and fillers; all ASCII when
  // ascii_only, and otherwise at times with ill-formed bytes or a zero byte
  // among them, as a host may hand them over.
  std::string subject(bool ascii_only) {
    std::string result;
    const bool ill_formed = !ascii_only && below(4) == 0;
    for (unsigned n = below(7); n > 0; --n) {
      if (ill_formed && below(3) == 0) result += pick(regex_campaign::ill_formed_pieces);
      if (!spellings_.empty() && below(3) != 0) {
        result += varied(spellings_[below(static_cast<unsigned>(spellings_.size()))], ascii_only);
      } else {
        result += ascii_only ? pick(ascii_fillers) : pick(fillers);
      }
    }
    return result;
  }

  // Spellings a subject may take from another source's pattern.
  void add_spelling(std::string spelling) { spellings_.push_back(std::move(spelling)); }

 private:
  struct literal {
    const char* pattern;
    const char* spelling;  // text the literal matches
  };


  std::string alternation(int depth) {
    std::string result = sequence(depth);
    for (unsigned n = below(5) < 3 ? 0 : 1 + below(3); n > 0; --n) {
      result += '|';
      result += sequence(depth);
    }
    return result;
  }

  std::string sequence(int depth) {
    std::string result;
    for (unsigned n = 1 + below(4); n > 0; --n) result += item(depth);
    return result;
  }

  std::string item(int depth) {
    const unsigned kind = below(depth > 0 ? 24 : 20);
    std::string atom;
    bool repeatable = true;
    if (kind < 12) {
      const literal& chosen = pick(literals);
      spellings_.push_back(chosen.spelling);
      atom = chosen.pattern;
    } else if (kind < 15) {
      atom = pick(single_characters);
    } else if (kind < 17) {
      atom = pick(assertions);
      repeatable = false;
    } else if (kind < 18) {
      atom = pick(given_up);
      repeatable = atom[0] == '\\' && atom[1] != 'Q' && atom[1] != 'K';
    } else if (kind < 19 && groups_ > 0) {
      atom = "\\" + std::to_string(1 + below(groups_));
    } else if (kind < 20) {
      atom = pick(literals).pattern;
    } else {
      const char* opening = pick(group_openings);
      if (opening[1] != '?') ++groups_;
      atom = std::string(opening) + alternation(depth - 1) + ")";
    }
    if (repeatable && below(3) == 0) {
      atom += pick(quantifiers);
      atom += pick(quantifier_modes);
    }
    return atom;
  }

  // The spelling in another case, with a filler inside it, cut short, or
  // with k and s as KELVIN SIGN and LONG S.
  std::string varied(std::string spelling, bool ascii_only) {
    switch (below(8)) {
      case 0:
        for (char& c : spelling) c = regex_campaign::flipped(c);
        break;
      case 1:
        for (char& c : spelling) c = below(2) ? regex_campaign::flipped(c) : c;
        break;
      case 2:
        if (spelling.size() > 1 && ascii_only) {
          const unsigned at = 1 + below(static_cast<unsigned>(spelling.size() - 1));
          spelling.insert(at, pick(ascii_fillers));
        }
        break;
      case 3:
        spelling.resize(below(static_cast<unsigned>(spelling.size()) + 1));
        if (!ascii_only) spelling = valid_prefix(spelling);
        break;
      case 4:
        if (!ascii_only) spelling = regex_campaign::with_case_partners(spelling, *this);
        break;
      default:
        break;
    }
    if (ascii_only) {
      std::string ascii;
      for (const char c : spelling) {
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
      }
      return ascii;
    }
    return spelling;
  }

  static std::string valid_prefix(std::string text) {
    while (!text.empty()) {
      std::size_t start = text.size() - 1;
      while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      const auto lead = static_cast<unsigned char>(text[start]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (start + length == text.size()) break;
      text.resize(start);
    }
    return text;
  }

  static constexpr literal literals[] = {
      {"error", "error"}, {"timeout", "timeout"}, {"refused", "refused"}, {"reset", "RESET"},
      {"ing", "ing"}, {"the", "The"}, {"Kelvin", "kelvin"}, {"ks", "ks"}, {"sk", "SK"},
      {"ask", "ask"}, {"k", "k"}, {"K", "k"}, {"s", "s"}, {"S", "s"}, {"a", "a"}, {"ab", "AB"},
      {"-", "-"}, {"1", "1"}, {" ", " "}, {"#", "#"}, {"@", "@"}, {"`", "`"}, {"{", "{"},
      {"\\.", "."}, {"\\-", "-"}, {"\\[", "["}, {"\\{", "{"}, {"\\$", "$"}, {"\\\\", "\\"},
      {"\\x41", "a"}, {"\\x{6b}", "K"}, {"\\x{212a}", "k"}, {"\\x{17f}", "s"}, {"\\x{53}", "s"},
      {"\xE2\x84\xAA", "K"}, {"\xC5\xBF", "S"}, {"\xE2\x84\xAA" "elvin", "kelvin"},
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e"}, {"caf\xC3\xA9", "CAF\xC3\x89"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xC3\x9F", "\xE1\xBA\x9E"}, {"\xCF\x83", "\xCE\xA3"},
      {"\\n", "\n"}, {"\\t", "\t"}, {"\\r\\n", "\r\n"}, {"\\e", "\x1b"}, {"\\cK", "\x0b"},
      {"\\ck", "\x0b"}, {"\\013", "\x0b"}, {"\\0", ""}, {"\\o{163}", "S"}, {"[.]", "."},
      {"[k]", "K"}, {"[\\x{212a}]", "k"}, {"[S]", "s"}, {"\\x{e9}t\\x{e9}", "\xC3\xA9t\xC3\xA9"},
  };
  static constexpr const char* single_characters[] = {
      "[a-z]", "[ks]", "[^a]", "\\d", "\\w", "\\s", ".", "[\\x{17f}x]", "\\W", "\\p{L}",
      "[^k]", "\\h", "\\N", "[[:alpha:]]"};
  static constexpr const char* assertions[] = {"\\b", "\\B", "$", "\\z", "\\Z", "^", "\\A"};
  // Items the prefilter gives up on.
  static constexpr const char* given_up[] = {
      "(?i)", "(?m)", "(?s)", "(?x)", "(?-i)", "(?=k)", "(?!s)", "(?<=a)", "(?<!b)",
      "\\Qa.b\\E", "\\R", "\\X", "\\K", "\\G", "(?|a|b)", "(?(1)a|b)", "(?C1)", "(*SKIP)"};
  static constexpr const char* group_openings[] = {"(", "(", "(?:", "(?:", "(?>", "(?i:"};
  static constexpr const char* quantifiers[] = {"?", "*", "+", "{2}", "{0,2}", "{1,3}",
                                                "{2,}", "{0}", "{1}"};
  static constexpr const char* quantifier_modes[] = {"", "", "?", "+"};
  static constexpr const char* ascii_fillers[] = {
      "x", " ", "-", "\n", "\r\n", "1", "123", "4567", "@", "`", ".", "SS", "the ", "error ",
      "ing", "\t", "K", "s"};
  static constexpr const char* fillers[] = {
      "x", " ", "-", "\n", "\r\n", "123", "\xC3\xA9", "\xE2\x84\xAA", "\xC5\xBF", "\xC3\x9F",
      "SS", "the ", "\xC2\x85", "\xE2\x80\xA8", "\xC3\x89", "\xCF\x82", "k", "s"};

  std::vector<std::string> spellings_;
  unsigned groups_ = 0;
};

}  // namespace regex_prefilter_campaign
// clang-format on
