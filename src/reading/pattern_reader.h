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

enum class group_kind : unsigned char {
  capturing,            // (
  named,                // (?<n> (?'n' (?P<n>, capturing too
  non_capturing,        // (?:
  option_group,         // (?i-s: options for the group alone, not capturing
  atomic,               // (?>
  branch_reset,         // (?|
  lookahead,            // (?=
  negative_lookahead,   // (?!
  lookbehind,           // (?<=
  negative_lookbehind,  // (?<!
  condition,            // the group a condition_open opens
};

enum class escape_class : unsigned char {
  digit,                   // \d
  not_digit,               // \D
  word,                    // \w
  not_word,                // \W
  space,                   // \s
  not_space,               // \S
  horizontal_space,        // \h
  not_horizontal_space,    // \H
  vertical_space,          // \v
  not_vertical_space,      // \V
  not_newline,             // \N
  property,                // \p{...}
  not_property,            // \P{...}
  unbraced_property,       // \p or \P with a one-letter name, which the next item reads
  grapheme,                // \X
  any_newline,             // \R
  single_byte,             // \C
  match_start_reset,       // \K
  previous_match_end,      // \G
  word_boundary,           // \b
  not_word_boundary,       // \B
  subject_start,           // \A
  subject_end,             // \z
  subject_end_or_newline,  // \Z
};

// Whether an escape matches one character of a set: \d to \V, \N, \p{...}
// and \P{...}.
bool matches_one_of_a_set(escape_class escape) noexcept;
// Whether it asserts something of the position: \b \B \A \z \Z.
bool asserts_position(escape_class escape) noexcept;

enum class reference_kind : unsigned char {
  back_reference,  // \1 \g1 \g{-1} \k<n> \k{n} (?P=n)
  call,            // of a group or of the whole pattern: (?R) (?1) (?-1) (?+1) (?&n) (?P>n)
  escape_call,     // the same, written as an escape: \g<n> \g'-1'
};

// Which group a call names.
enum class call_target : unsigned char {
  whole_pattern,  // (?R) (?0)
  number,         // (?1): group_number
  before,         // (?-1): a group opened before the call
  after,          // (?+1): one opened after it
  name,           // (?&n) (?P>n): name
};

enum class quantifier_kind : unsigned char {
  repeat,      // * + ? {n} {n,} {n,m}
  lazy,        // a ? right after a quantifier
  possessive,  // a + right after a quantifier
};

// The options an option group or setting names, set or unset: a bit each.
enum option_letter : unsigned {
  option_i = 1u << 0,
  option_m = 1u << 1,
  option_s = 1u << 2,
  option_x = 1u << 3,
  option_U = 1u << 4,
  option_X = 1u << 5,
  option_J = 1u << 6,
  option_other = 1u << 7,
};

// A class's one member, when it has exactly one.
struct class_member {
  enum class kind : unsigned char {
    none,       // no member, or more than one
    character,  // written or quoted: code_point
    escaped,    // an escape for one character: code_point, when the reading knows the escape
    set,        // an escape for a set of characters: \d \s \w \h \v \p, negated or not
    other,      // a POSIX name
  };
  kind of = kind::none;
  std::optional<char32_t> code_point;
};

struct pattern_item {
  pattern_item_kind kind;
  std::size_t offset;     // of the item's first byte in the pattern
  std::string_view text;  // the item's bytes
  // What the item is, by its kind; the fields of other kinds are left as
  // they are here. The narrow fields come first and together, so that an
  // item is made with a few wide stores rather than a string of them.
  // character: the code point, when the reading knows the escape, and
  // whether it stands between \Q and \E.
  std::optional<char32_t> code_point = std::nullopt;
  bool quoted = false;
  // character_class: whether it is negated (its one member is below).
  bool negated_class = false;
  escape_class escape = escape_class::digit;
  group_kind group = group_kind::capturing;
  // reference: its kind and, for calls, what it calls (the group's number
  // and name are below).
  reference_kind reference = reference_kind::back_reference;
  call_target target = call_target::whole_pattern;
  // quantifier: its kind (for a repeat, the fewest repetitions it asks are
  // below).
  quantifier_kind quantifier = quantifier_kind::repeat;
  // verb: whether it is a setting such as (*CR) or (*UCP) rather than one
  // that controls backtracking, (*COMMIT), (*MARK:n), (*ACCEPT) ...
  bool setting = false;
  // character_class: its one member.
  class_member sole_member = {};
  // group_open of an option group, option_setting: the option_letters named.
  unsigned options = 0;
  // reference: the group a call calls by number.
  unsigned group_number = 0;
  // quantifier: for a repeat, the fewest repetitions it asks.
  unsigned least_repetitions = 0;
  // The group's name: a named group_open's, or a call's by name.
  std::string_view name = {};
};

// Reads a pattern item by item, each with its class, skipping what PCRE
// skips: comments, \Q and \E themselves, and white space in extended mode.
class pattern_reader {
 public:
  // The line ends a leading setting such as (*CR) makes the pattern's.
  enum class newline : unsigned char { lf, cr, crlf, anycrlf, any };

  explicit pattern_reader(std::string_view pattern) noexcept;

  // The next item, and end ever after the last.
  pattern_item next() noexcept;

  // Steps over the plain characters at the reading's place, which next()
  // would give one by one as character items: ASCII ones that stand for
  // themselves, outside a class, quoting and extended mode. Gives them (a
  // view of the pattern), for a reader that takes a run of them at once.
  std::string_view skip_plain_characters() noexcept;

 private:
  // The deepest nesting PCRE 8.39 compiles (its PARENS_NEST_LIMIT).
  static constexpr std::size_t deepest_nesting = 250;

  static newline leading_newline(std::string_view pattern) noexcept;
  bool at_plain_character() const noexcept;
  bool skip_ignored() noexcept;
  std::size_t newline_length(std::size_t at) const noexcept;
  // Each of these reads one item into the item next() returns.
  void read_item(pattern_item& read) noexcept;
  void read_parenthesis(pattern_item& read) noexcept;
  void character_item(pattern_item& read) noexcept;
  void read_escape(pattern_item& read) noexcept;
  static void aim_call(pattern_item& call, std::string_view target) noexcept;
  void read_reference(pattern_item& read, std::size_t length) noexcept;
  void open_named_group(pattern_item& read, std::size_t introducer, std::size_t name_and_close,
                        bool extended) noexcept;
  void open_group(pattern_item& read, std::size_t length, group_kind group, bool extended) noexcept;
  void take(pattern_item& read, pattern_item_kind kind, std::size_t length) noexcept;

  std::string_view pattern_;
  std::size_t at_ = 0;
  bool quoting_ = false;
  newline newline_;
  std::size_t depth_ = 0;
  bool after_quantifier_ = false;
  // Whether extended mode is on at each open nesting level, 0 the whole
  // pattern; a level is set as it opens, and the rest left unwritten: a
  // reading is made on every compile.
  std::array<bool, deepest_nesting + 1> extended_;
};

}  // namespace regex_ext
