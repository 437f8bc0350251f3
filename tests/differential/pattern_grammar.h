// Random patterns over every construct PCRE 8.39 reads, and subjects made of
// the characters those patterns name: every line end, letters of both cases
// with their non-ASCII case partners, digits, spaces. Where PCRE's JIT and its
// interpreter part ways (lookarounds holding $, references inside their own
// group, conditionals under repeats, CR LF in the subject), only inputs like
// these meet.
//
// The choices come from a source with `unsigned below(unsigned n)`, giving a
// number under n: a random engine for the JIT campaign, the fuzzer's bytes
// for the fuzz target. Choice 0 is always the shortest way on, so a source
// that runs dry (answers 0 from then on) ends every pattern soon.
//
// \C is left out: the library rejects it, since it can match half a
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// The grammar is laid out as tables of choices, a line each; the formatter
// would spread them one item a line.
// clang-format off

namespace regex_grammar {

template <class Choices>
class pattern_maker {
 public:
  explicit pattern_maker(Choices& choices) : choices_(choices) {}

  // Zero to two leading settings, then alternatives nested up to three deep.
  std::string pattern() {
    groups_ = 0;
    names_ = 0;
    std::string result;
    for (unsigned n = below(6) < 4 ? 0 : 1 + below(2); n > 0; --n) result += pick(leading_settings);
    result += alternation(3);
    return result;
  }

  // One to twelve pieces.
  std::string subject() {
    std::string result = pick(subject_pieces);
    for (unsigned n = below(12); n > 0; --n) result += pick(subject_pieces);
    return result;
  }

 private:
  template <std::size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }
  unsigned below(unsigned n) { return choices_.below(n); }

  // Alternatives, empty ones among them. Each choice is taken in a statement
  // of its own, so that the order in which the choices are made is fixed.
  std::string alternation(int depth) {
    const unsigned shape = below(8);
    if (shape == 6 && below(2)) return sequence(depth).insert(0, 1, '|');
    std::string result = sequence(depth);
    if (shape >= 5) result += "|";
    if (shape == 5 || shape == 7) result += sequence(depth);
    if (shape == 7) {
      result += "|";
      result += sequence(depth);
    }
    return result;
  }

  std::string sequence(int depth) {
    std::string result = item(depth);
    for (unsigned n = below(4); n > 0; --n) result += item(depth);
    return result;
  }

  std::string item(int depth) {
    bool repeatable = true;
    std::string result = atom(depth, repeatable);
    if (repeatable && below(3) == 2) {
      result += pick(quantifiers);
      result += pick(quantifier_modes);
    }
    return result;
  }

  // Sets repeatable to false for what PCRE refuses to repeat.
  std::string atom(int depth, bool& repeatable) {
    const unsigned kind = below(depth > 0 ? 20 : 8);
    repeatable = kind != 5 && kind != 7 && kind != 14 && kind != 15;
    switch (kind) {
      case 0: case 1: case 2: return pick(literals);
      case 3: case 4: return pick(escapes);
      case 5: return pick(assertions);
      case 6: return character_class();
      case 7: return pick(inline_settings);
      case 11: return reference();
      case 12: return conditional(depth - 1);
      case 13: return recursion();
      case 14: return pick(verbs);
      case 15: return pick(callouts);
      case 16: return anchored_lookaround();
      case 17: return enclosed(pick(lookbehinds), fixed_alternation());
      case 18: return enclosed(pick(option_groups), alternation(depth - 1));
      default: return group(depth - 1);
    }
  }

  // Capturing groups count from 1 in the order they open; a name is given
  // once, so that the pattern compiles without (?J).
  std::string group(int depth) {
    const unsigned kind = below(12);
    std::string opening;
    if (kind < 3) {
      opening = "(";
    } else if (kind < 6) {
      const unsigned name = kind - 3;
      opening = (names_ & (1u << name)) ? "(" : named_openings[name];
      names_ |= 1u << name;
    } else {
      opening = group_openings[kind - 6];
    }
    if (opening[1] != '?' || opening[2] == '<' || opening[2] == '\'' || opening[2] == 'P') {
      ++groups_;
    }
    return enclosed(opening.c_str(), alternation(depth));
  }

  static std::string enclosed(const char* opening, const std::string& inside) {
    std::string result = opening;
    result += inside;
    return result + ")";
  }

  std::string group_number() { return std::to_string(1 + below(groups_)); }

  // Of the names given so far, one; "n" when none.
  char group_name() {
    const unsigned given = names_ == 0 ? 1 : names_;
    for (unsigned start = below(3), n = 0; n < 3; ++n) {
      const unsigned name = (start + n) % 3;
      if (given & (1u << name)) return "nmo"[name];
    }
    return 'n';
  }

  // To a group before it, or to the one it stands in, by number, relative
  // number or name; a literal before any group opens.
  std::string reference() {
    if (groups_ == 0) return pick(literals);
    const std::string number = group_number();
    const std::string name(1, group_name());
    switch (below(8)) {
      case 1: return "\\g{" + number + "}";
      case 2: return "\\g{-1}";
      case 3: return "\\g" + number;
      case 4: return names_ ? "\\k<" + name + ">" : "\\" + number;
      case 5: return names_ ? "\\k'" + name + "'" : "\\" + number;
      case 6: return names_ ? "\\k{" + name + "}" : "\\" + number;
      case 7: return names_ ? "(?P=" + name + ")" : "\\" + number;
      default: return "\\" + number;
    }
  }

  // Recursion into the whole pattern or a subroutine call of a group that
  // has opened.
  std::string recursion() {
    if (groups_ == 0) return below(2) ? "(?R)" : "(?0)";
    const std::string number = group_number();
    const std::string name(1, group_name());
    switch (below(7)) {
      case 1: return "(?" + number + ")";
      case 2: return "(?-1)";
      case 3: return "\\g<" + number + ">";
      case 4: return names_ ? "(?&" + name + ")" : "(?-1)";
      case 5: return names_ ? "(?P>" + name + ")" : "(?-1)";
      case 6: return names_ ? "\\g'" + name + "'" : "(?-1)";
      default: return "(?R)";
    }
  }

  // (?(<n>), (?('n'), (?(n) or (?(R&n), and the closing parenthesis.
  std::string name_condition() {
    const std::string name(1, group_name());
    switch (below(4)) {
      case 1: return "'" + name + "')";
      case 2: return name + ")";
      case 3: return "R&" + name + ")";
      default: return "<" + name + ">)";
    }
  }

  std::string conditional(int depth) {
    std::string result = "(?(";
    switch (below(7)) {
      case 1: result += names_ ? name_condition() : "R)"; break;
      case 2: result += "R)"; break;
      case 3:
        result += groups_ ? "R" + group_number() + ")" : "R)";
        break;
      case 4:
        result += pick(assertion_conditions);
        result += enclosed("", alternation(depth));
        break;
      case 5:
        result += below(2) ? "?<=" : "?<!";
        result += enclosed("", fixed_sequence());
        break;
      case 6: return enclosed("(?(DEFINE)", sequence(depth));
      default: result += groups_ ? group_number() + ")" : "R)"; break;
    }
    result += sequence(depth);
    if (below(2)) {
      result += "|";
      result += sequence(depth);
    }
    return result + ")";
  }

  // A lookaround whose point is a line end or the subject's end.
  std::string anchored_lookaround() {
    std::string result = pick(lookarounds);
    if (below(2)) result += pick(literals);
    result += pick(end_assertions);
    return result + ")";
  }

  // Lookbehind alternatives must each have a fixed length.
  std::string fixed_alternation() {
    std::string result = fixed_sequence();
    if (below(3) == 2) {
      result += "|";
      result += fixed_sequence();
    }
    return result;
  }
  std::string fixed_sequence() {
    std::string result;
    for (unsigned n = 1 + below(3); n > 0; --n) {
      switch (below(4)) {
        case 1: result += pick(fixed_escapes); break;
        case 2: result += character_class(); break;
        case 3: result += pick(assertions); break;
        default: result += pick(literals); break;
      }
    }
    return result;
  }

  std::string character_class() {
    std::string result = below(3) == 2 ? "[^" : "[";
    for (unsigned n = 1 + below(3); n > 0; --n) result += pick(class_items);
    return result + "]";
  }

  static constexpr const char* leading_settings[] = {
      "(*CR)", "(*LF)", "(*CRLF)", "(*ANYCRLF)", "(*ANY)", "(*BSR_ANYCRLF)", "(*BSR_UNICODE)",
      "(*UCP)", "(*NO_START_OPT)", "(*UTF8)"};
  static constexpr const char* literals[] = {
      "a", "b", "c", "k", "s", "j", "A", "B", "K", "S", "ab", "john", "line", "1", "0", " ", ":",
      "-", "\xC3\xA9" /* é */, "\xC3\x89" /* É */, "\xC3\x9F" /* ß */, "\xE1\xBA\x9E" /* ẞ */,
      "\xE2\x84\xAA" /* KELVIN SIGN */, "\xC5\xBF" /* long s */, "\xCF\x83" /* σ */,
      "\xCE\xA3" /* Σ */, "\xCF\x82" /* ς */, "\xE6\x9D\xB1" /* 東 */, "\\n", "\\r", "\\r\\n",
      "\\t", "\\x0b", "\\f", "\\x{85}", "\\x{2028}", "\\x{2029}", "\\x41", "\\101", "\\o{152}",
      "\\cA", "\\e", "\\x{e9}", "\\Q.|\\E", "\\.", "\\$", "\\(", "\\ "};
  static constexpr const char* escapes[] = {
      ".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\h", "\\H", "\\v", "\\V", "\\R", "\\X",
      "\\N", "\\p{L}", "\\p{Lu}", "\\p{Ll}", "\\P{L}", "\\p{Nd}", "\\pL", "\\p{L&}", "\\p{Xan}",
      "\\p{Xsp}", "\\p{Xwd}", "\\p{Xps}", "\\p{Greek}", "\\p{Han}", "\\P{Lu}", "\\p{^Ll}",
      "\\p{Any}", "\\p{Zs}", "\\p{Zl}", "\\p{Cc}"};
  // Those of the escapes that match one character, as a lookbehind needs.
  static constexpr const char* fixed_escapes[] = {
      ".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\h", "\\H", "\\v", "\\V", "\\N",
      "\\p{L}", "\\P{Lu}", "\\p{Xsp}"};
  static constexpr const char* assertions[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z",
                                               "\\G", "\\K", "$", "^"};
  static constexpr const char* end_assertions[] = {"$", "\\z", "\\Z", "^", "\\A", "\\b",
                                                   "\\R", "\\s", "$", "\\z"};
  static constexpr const char* class_items[] = {
      "a-c", "A-Z", "0-9", "\xC3\xA9-\xC3\xAB" /* é-ë */, "a", "k", "s", "\xC3\x89", "-",
      "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\h", "\\H", "\\v", "\\V", "\\n", "\\r",
      "\\x{85}", "\\x{2028}", "[:alpha:]", "[:^digit:]", "[:space:]", "[:upper:]", "[:lower:]",
      "[:word:]", "[:punct:]", "\\p{L}", "\\P{Lu}", "\\]", "\\x{212a}",
      // Ranges that hold LF but not CR, or CR but not LF, without naming either.
      "\\x00-\\x0b", "\\13-[", "\\13-\\15"};
  static constexpr const char* quantifiers[] = {"*", "+", "?", "{2}", "{0}", "{1,}",
                                                "{0,2}", "{1,3}", "{2,}", "*", "+", "?"};
  static constexpr const char* quantifier_modes[] = {"", "?", "+", ""};
  static constexpr const char* named_openings[] = {"(?<n>", "(?'m'", "(?P<o>"};
  static constexpr const char* group_openings[] = {"(?:", "(?>", "(?|", "(?=", "(?!", "(?|"};
  static constexpr const char* lookarounds[] = {"(?=", "(?!", "(?<=", "(?<!", "(?!", "(?="};
  static constexpr const char* lookbehinds[] = {"(?<=", "(?<!"};
  static constexpr const char* option_groups[] = {"(?i:", "(?-i:", "(?m:", "(?s:", "(?x:",
                                                  "(?U:", "(?J:", "(?m-s:", "(?-m:"};
  static constexpr const char* inline_settings[] = {"(?i)", "(?-i)", "(?m)", "(?s)",
                                                    "(?x)", "(?U)", "(?J)", "(?-m)",
                                                    "(?s-i)", "(?#note)", "(?x) #x\n", " "};
  static constexpr const char* assertion_conditions[] = {"?=", "?!"};
  static constexpr const char* verbs[] = {"(*ACCEPT)", "(*FAIL)", "(*F)", "(*COMMIT)",
                                          "(*PRUNE)", "(*PRUNE:m)", "(*SKIP)", "(*SKIP:m)",
                                          "(*MARK:m)", "(*:m)", "(*THEN)", "(*THEN:m)"};
  static constexpr const char* callouts[] = {"(?C)", "(?C1)", "(?C255)"};
  static constexpr const char* subject_pieces[] = {
      "a", "b", "c", "k", "s", "j", "A", "B", "K", "S", "ab", "john", "line", "Name:", "1",
      "0", "9", " ", "  ", "\t", ":", "-", "_", "\n", "\r", "\r\n", "\r\n", "\v", "\f",
      "\xC2\x85" /* NEL */, "\xE2\x80\xA8" /* LS */, "\xE2\x80\xA9" /* PS */,
      "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xE1\xBA\x9E", "\xE2\x84\xAA", "\xC5\xBF",
      "\xCF\x83", "\xCE\xA3", "\xCF\x82", "\xE6\x9D\xB1", "\xC2\xA0" /* NBSP */};

  Choices& choices_;
  unsigned groups_ = 0;
  unsigned names_ = 0;  // bit 0: n, 1: m, 2: o
};

// Choices from a random engine, for the campaign.
class random_choices {
 public:
  explicit random_choices(std::uint64_t seed) : engine_(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace regex_grammar
// clang-format on
