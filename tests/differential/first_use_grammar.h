// Random patterns over the surface a pattern's first use may answer without
// compiling it (ASCII literals, escaped punctuation, \d \D \s \S \w \W \b \B,
// simple classes, capturing and (?: groups, alternation, ^ $ ., every
// quantifier in its greedy, lazy and possessive forms), and just beyond it:
// every letter escape, classes that are empty, reversed, unterminated or
// name no class, groups left open or closed twice, settings and comments,
// quantifiers that repeat nothing, repeat twice or count too far, groups
// repeated until the pattern is too large, nesting near PCRE's limit, a
// trailing backslash, a zero byte, non-ASCII and ill-formed bytes. And
// subjects that hold the pattern's literals or not, in either case, with
// every line end, k and s beside U+212A and U+017F, ill-formed bytes and a
// zero byte, as a host hands them over.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_pieces.h"

// The grammar is laid out as tables of choices, a line each; the formatter
// would spread them one item a line.
// clang-format off

namespace regex_first_use_campaign {

class first_use_maker : private regex_campaign::shared_choices {
 public:
  explicit first_use_maker(std::mt19937_64& random) : shared_choices{random} {}

  // A pattern: a third of them of the surface alone, a sixth short ones
  // with one near miss, nearly half with near misses among their items, one
  // in twenty nested or repeated up to PCRE's limits; its literals'
  // spellings are kept for subject().
  std::string pattern() {
    spellings_.clear();
    const unsigned shape = below(40);
    if (shape == 0) return nested(245 + below(11));
    if (shape == 1) return large_repeat();
    near_miss_odds_ = 0;
    if (shape < 8) return one_near_miss();
    if (shape >= 22) near_miss_odds_ = 1 + below(3);  // in 16
    std::string result = alternation(2);
    if (below(24) == 0) result += "\\";
    return result;
  }

  // Spellings a subject may take from another source's pattern.
  void add_spelling(std::string spelling) { spellings_.push_back(std::move(spelling)); }

  // Pieces of the latest pattern's literals when holding_literals, with
  // fillers; all ASCII when ascii_only, and otherwise with non-ASCII line
  // ends and letters, and at times ill-formed bytes or a zero byte.
  std::string subject(bool ascii_only, bool holding_literals) {
    std::string result;
    const bool ill_formed = !ascii_only && below(3) == 0;
    for (unsigned n = below(8); n > 0; --n) {
      if (ill_formed && below(3) == 0) result += pick(regex_campaign::ill_formed_pieces);
      if (holding_literals && !spellings_.empty() && below(2) == 0) {
        result += varied(spellings_[below(static_cast<unsigned>(spellings_.size()))], ascii_only);
      } else {
        result += ascii_only || below(2) ? pick(ascii_fillers) : pick(other_fillers);
      }
    }
    return result;
  }

 private:
  bool near_miss() { return below(16) < near_miss_odds_; }

  std::string alternation(int depth) {
    std::string result = sequence(depth);
    for (unsigned n = below(4) < 3 ? 0 : 1 + below(2); n > 0; --n) {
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
    if (near_miss()) return below(32) == 0 ? std::string(pick(zero_byte_items)) : pick(near_misses);
    const unsigned kind = below(depth > 0 ? 14 : 11);
    std::string atom;
    if (kind < 5) {
      const auto& chosen = pick(literals);
      spellings_.emplace_back(chosen.spelling);
      atom = chosen.pattern;
    } else if (kind < 7) {
      atom = pick(single_characters);
    } else if (kind < 8) {
      atom = pick(classes);
    } else if (kind < 10) {
      atom = pick(assertions);
    } else if (kind < 11) {
      atom = pick(escaped_punctuation);
      spellings_.push_back(atom.substr(1));
    } else {
      atom = std::string(below(2) ? "(" : "(?:") + alternation(depth - 1) + ")";
    }
    if (below(3) == 0) {
      atom += near_miss() ? pick(near_miss_quantifiers) : pick(quantifiers);
      atom += pick(quantifier_modes);
    }
    return atom;
  }

  // A short pattern of the surface with one near miss before or after it,
  // or a quantifier just past the surface on its last item.
  std::string one_near_miss() {
    const std::string surface = sequence(below(2));
    switch (below(3)) {
      case 0: return pick(near_misses) + surface;
      case 1: return surface + pick(near_misses);
      default: return surface + pick(near_miss_quantifiers);
    }
  }

  // Capturing or non-capturing groups nested depth deep around a literal,
  // at times one left open.
  std::string nested(unsigned depth) {
    const char* opening = below(2) ? "(" : "(?:";
    std::string result;
    for (unsigned n = depth; n > 0; --n) result += opening;
    result += pick(literals).pattern;
    result.append(depth - below(2), ')');
    return result;
  }

  // A group repeated until its compiled code may pass PCRE's size limit.
  std::string large_repeat() {
    std::string group = "(" + std::string(pick(literals).pattern) + "[a-z]\\d+)";
    for (unsigned n = 1 + below(3); n > 0; --n) {
      group = "(?:" + group + "{" + std::to_string(pick(large_counts)) + "})";
    }
    return group;
  }

  // The spelling in another case, cut short, or with k and s as KELVIN
  // SIGN and LONG S.
  std::string varied(std::string spelling, bool ascii_only) {
    switch (below(6)) {
      case 0:
        for (char& c : spelling) c = regex_campaign::flipped(c);
        break;
      case 1:
        spelling.resize(below(static_cast<unsigned>(spelling.size()) + 1));
        break;
      case 2:
        if (!ascii_only) spelling = regex_campaign::with_case_partners(spelling, *this);
        break;
      default:
        break;
    }
    return spelling;
  }

  struct literal {
    const char* pattern;
    const char* spelling;  // text the literal matches
  };
  static constexpr literal literals[] = {
      {"error", "error"}, {"timeout", "TimeOut"}, {"gc-", "gc-"}, {"ms", "ms"},
      {"session", "Session"}, {"config", "config"}, {"port", "port"}, {"ks", "ks"}, {"sk", "SK"},
      {"ask", "ask"}, {"k", "k"}, {"K", "k"}, {"s", "S"}, {"S", "s"}, {"Kiss", "kiss"},
      {"a", "a"}, {"ab", "AB"}, {"x1", "X1"}, {"42", "42"}, {"-", "-"}, {" ", " "}, {"#", "#"},
      {"@", "@"}, {"`", "`"}, {"=", "="}, {",", ","}, {":", ":"}, {"'", "'"}, {"\"", "\""},
      {"<", "<"}, {">", ">"}, {"/", "/"}, {"%", "%"}, {"&", "&"}, {"~", "~"}, {"!", "!"},
      {"_", "_"}, {";", ";"}, {"}", "}"}, {"]", "]"}, {"{", "{"}, {"{x", "{x"}, {"a{,2}", "a{,2}"},
      {"\\x41", "a"}, {"\\x{6b}", "K"}, {"\\n", "\n"}, {"\\t", "\t"}, {"\\r", "\r"}, {"\\e", "\x1b"},
      {"\\f", "\f"}, {"\\a", "\a"}, {"\\cK", "\x0b"}, {"\\013", "\x0b"}, {"\\0", ""},
      {"\\o{163}", "S"}, {"\\Qa.b\\E", "A.b"}, {"\\x{212a}", "k"}, {"\\x{17f}", "s"},
      {"\xE2\x84\xAA", "K"}, {"\xC5\xBF", "S"}, {"caf\xC3\xA9", "CAF\xC3\x89"},
  };
  static constexpr const char* escaped_punctuation[] = {
      "\\.", "\\[", "\\]", "\\(", "\\)", "\\{", "\\}", "\\*", "\\+", "\\?", "\\|", "\\^",
      "\\$", "\\\\", "\\-", "\\/", "\\#", "\\ ", "\\!", "\\@", "\\\"", "\\'", "\\,", "\\:",
      "\\<", "\\>", "\\=", "\\%", "\\&", "\\~", "\\`", "\\_", "\\;"};
  static constexpr const char* single_characters[] = {
      "\\d", "\\D", "\\s", "\\S", "\\w", "\\W", ".", "\\d", "\\s", "\\w"};
  static constexpr const char* classes[] = {
      "[a-z]", "[ks]", "[^a]", "[^0-9]", "[A-Z0-9_]", "[\\d_]", "[\\s,;]", "[.-]", "[-a]",
      "[a-]", "[\\w.]", "[^\\W\\d]", "[k-s]", "[\\]x]", "[]a]", "[\\^]", "[$^]", "[\\\\]"};
  static constexpr const char* assertions[] = {"^", "$", "\\b", "\\B"};
  static constexpr const char* quantifiers[] = {
      "?", "*", "+", "{2}", "{0,2}", "{1,3}", "{2,}", "{0}", "{1}", "{0,}", "{65535}"};
  static constexpr const char* quantifier_modes[] = {"", "", "?", "+"};

  // Past the surface, and at times past what PCRE compiles.
  static constexpr const char* near_misses[] = {
      // every letter escape
      "\\A", "\\B", "\\C", "\\D", "\\E", "\\F", "\\G", "\\H", "\\I", "\\J", "\\K", "\\L", "\\M",
      "\\N", "\\O", "\\P", "\\Q", "\\R", "\\S", "\\T", "\\U", "\\V", "\\W", "\\X", "\\Y", "\\Z",
      "\\a", "\\b", "\\c", "\\d", "\\e", "\\f", "\\g", "\\h", "\\i", "\\j", "\\k", "\\l", "\\m",
      "\\n", "\\o", "\\p", "\\q", "\\r", "\\s", "\\t", "\\u", "\\v", "\\w", "\\x", "\\y", "\\z",
      "\\c", "\\cA", "\\c{", "\\c\xC3\xA9", "\\g1", "\\g{1}", "\\g{-1}", "\\g0", "\\g<1>",
      "\\k<n>", "\\k{n}", "\\k", "\\x4", "\\x{41}", "\\x{}", "\\x{110000}", "\\x{d800}", "\\xg",
      "\\0", "\\07", "\\08", "\\1", "\\2", "\\9", "\\10", "\\400", "\\o{}", "\\o{9}",
      "\\Qab", "\\Q", "\\E", "\\Q\\E", "\\p{L}", "\\p{Foo}", "\\pL", "\\P{Lu}", "\\p",
      "\\N{U+41}", "\\8",
      // classes
      "[]", "[^]", "[z-a]", "[\\d-z]", "[a-\\d]", "[[:alpha:]]", "[[:foo:]]", "[[:^digit:]]",
      "[[.a.]]", "[[=a=]]", "[:alpha:]", "[:>:]", "[.a.]", "[=a=]", "[a", "[^", "[\\", "[[:alpha:]", "[\\x{212a}]", "[\xE2\x84\xAA]",
      "[\\Q]\\E]", "[\\E]", "[k]", "[\\N]", "[\\R]", "[\\B]",
      // groups
      "(", ")", "(?", "(?#note)", "(?#open", "(?i)", "(?-i)", "(?s)", "(?m)", "(?x)", "(?J)",
      "(?z)", "(?:)", "()", "(?i:a)", "(?=a)", "(?!a)", "(?<=a)", "(?<!a)", "(?>a)", "(?<n>a)",
      "(?P<n>a)", "(?P=n)", "(?|a)", "(?1)", "(?R)", "(*ANY)", "(*SKIP)", "(*FOO)", "(*", "(?C)",
      "(?(1)a)", "(?<", "(?'n'a)",
      // quantifiers after nothing or after an assertion
      "*", "+", "?", "{2}", "{,2}", "^*", "$+", "\\b*", "\\B{2}", "^?", "(*)", "|*",
      // non-ASCII, ill-formed, a zero byte, a lone backslash in the middle
      "\xC3\xA9", "\xE2\x84\xAA", "\xC5\xBF", "\xC3", "\xFF", "\xED\xA0\x80", "\xC0\xAF",
      "\x7F", "\x01", "\t", "\n", "\\\xC3\xA9"};
  static constexpr std::string_view zero_byte_items[] = {
      std::string_view("\0", 1), std::string_view("a\0(", 3)};
  static constexpr const char* near_miss_quantifiers[] = {
      "{,3}", "{3,2}", "{65536}", "{99999}", "{1,65536}", "{0,65535}", "{2}{3}", "*", "+", "?",
      "{", "{1", "{1,", "{x}", "*?", "++", "{2}+"};
  static constexpr unsigned large_counts[] = {100, 1000, 10000, 65535, 200, 3000};

  static constexpr const char* ascii_fillers[] = {
      "x", " ", "-", "\n", "\r", "\r\n", "\x0b", "\x0c", "1", "123", "@", "`", ".", "SS", "K",
      "s", "the ", "error ", "\t", "_", "{", "a{,2}"};
  static constexpr const char* other_fillers[] = {
      "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x84\xAA", "\xC5\xBF", "\xC3\xA9",
      "\xC3\x89", "\xC3\x9F", "\xCF\x83"};
  std::vector<std::string> spellings_;
  unsigned near_miss_odds_ = 0;
};

}  // namespace regex_first_use_campaign
// clang-format on
