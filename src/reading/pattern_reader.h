// A reading of a pattern's text as PCRE 8.39 reads it in UTF-8 mode, with
// any line end as newline unless a leading setting such as (*CR) says
// otherwise: escapes (\cX takes the next character whatever it is), quoting
// with \Q...\E, character classes with their POSIX names, comments, and
// extended mode with the scope PCRE gives an option setting. It is what the
// library must know of a pattern before it lets the engine run it, and it is
// meant for patterns PCRE compiled: faults in the text are not diagnosed.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace regex_ext {

// The byte offset of the first \C that PCRE reads as the single-byte escape
// in a pattern that compiled; none when every \C in it is a literal (\\C,
// \Q\C\E, [\C], \c\C, a comment).
std::optional<std::size_t> find_single_byte_escape(std::string_view pattern) noexcept;

enum class pattern_item_kind : unsigned char {
  end,              // past the last item
  character,        // a literal character: written, quoted or escaped (\n, \x{e9}, \cA, \.)
  any_character,    // .
  character_class,  // a whole class, from [ to its ]
  escape,           // a backslash item that is not one character: \d, \b, \p{L}, \C ...
  reference,        // to a group: \1, \g{-1}, \k<n>, (?P=n), and calls (?R), (?1), (?&n), (?P>n)
  start_of_line,    // ^
  end_of_line,      // $
  alternation,      // |
  quantifier,       // * + ? or {n,m}; a ? or + just after one is an item of its own
  group_open,       // ( with its introducer: "(", "(?:", "(?=", "(?<name>", "(?i-s:" ...
  condition_open,   // (?( with its condition "(?(1)", or "(?" when an assertion follows
  group_close,      // )
  option_setting,   // (?imsx-imsx), for the rest of the enclosing group
  callout,          // (?C) (?C12)
  verb,             // (*...), the leading settings such as (*CR) among them
  unreadable,       // groups nested deeper than PCRE allows: the reading stops
};

struct pattern_item {
  pattern_item_kind kind;
  std::size_t offset;     // of the item's first byte in the pattern
  std::string_view text;  // the item's bytes
  // For a character class: whether it is negated, and its one member when
  // it has exactly one (a character or an escape, as written).
  bool negated_class;
  std::string_view sole_member;
};

// Reads a pattern item by item, skipping what PCRE skips: comments, \Q and
// \E themselves, and white space in extended mode.
class pattern_reader {
 public:
  explicit pattern_reader(std::string_view pattern) noexcept;

  // The next item, and end ever after the last.
  pattern_item next() noexcept;

 private:
  enum class newline : unsigned char { lf, cr, crlf, anycrlf, any };
  // The deepest nesting PCRE 8.39 compiles (its PARENS_NEST_LIMIT).
  static constexpr std::size_t deepest_nesting = 250;

  static newline leading_newline(std::string_view pattern) noexcept;
  bool skip_ignored() noexcept;
  std::size_t newline_length(std::size_t at) const noexcept;
  pattern_item read_parenthesis() noexcept;
  pattern_item open_group(std::size_t length, bool extended) noexcept;
  pattern_item item(pattern_item_kind kind, std::size_t length) noexcept;

  std::string_view pattern_;
  std::size_t at_ = 0;
  bool quoting_ = false;
  newline newline_;
  std::size_t depth_ = 0;
  // Whether extended mode is on at each open nesting level, 0 the whole
  // pattern.
  std::array<bool, deepest_nesting + 1> extended_{};
};

}  // namespace regex_ext
