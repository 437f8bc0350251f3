#include "reading/pattern_reader.h"

#include <algorithm>

#include "text/utf8_text.h"

namespace regex_ext {
namespace {

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) noexcept {
  return text.substr(at, prefix.size()) == prefix;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_character(char c) noexcept { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

// The white space extended mode skips: PCRE's space class of the C locale.
bool is_pattern_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

char at_or_nul(std::string_view text, std::size_t at) noexcept {
  return at < text.size() ? text[at] : '\0';
}

// The bytes of the UTF-8 character that starts at `at`, never past the end.
std::size_t character_length(std::string_view text, std::size_t at) noexcept {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  return first_utf8_character(text.substr(at)).length;
}

// The code point of a character written as it is, which must be the whole
// text; none for anything else.
std::optional<char32_t> written_code_point(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  const utf8_character read = first_utf8_character(text);
  if (!read.well_formed || read.length != text.size()) return std::nullopt;
  return read.code_point;
}

std::optional<char32_t> digits_value(std::string_view digits, unsigned base) noexcept {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t value = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The code point of an escape for one character (\n, \x{e9}, \cA, \., \012,
// and in a class \b); none for an escape this reading does not decode.
std::optional<char32_t> escaped_code_point(std::string_view text, bool in_class) noexcept {
  const char letter = text[1];
  const std::string_view rest = text.substr(2);
  const bool alphanumeric = is_digit(letter) || is_ascii_letter(letter);
  if (!alphanumeric) return written_code_point(text.substr(1));
  const auto alone = [&](char32_t code_point) {
    return rest.empty() ? std::optional<char32_t>(code_point) : std::nullopt;
  };
  switch (letter) {
    case 'n':
      return alone(U'\n');
    case 't':
      return alone(U'\t');
    case 'r':
      return alone(U'\r');
    case 'f':
      return alone(U'\f');
    case 'a':
      return alone(7);
    case 'e':
      return alone(0x1B);
    case 'b':
      // A backspace in a class; outside one, an assertion.
      return in_class ? alone(8) : std::nullopt;
    case 'x':
      if (rest.size() >= 3 && rest.front() == '{' && rest.back() == '}') {
        return digits_value(rest.substr(1, rest.size() - 2), 16);
      }
      return digits_value(rest, 16);
    case 'o':
      if (rest.size() >= 3 && rest.front() == '{' && rest.back() == '}') {
        return digits_value(rest.substr(1, rest.size() - 2), 8);
      }
      return std::nullopt;
    case '0':
      // \0 and up to two more octal digits; the reading runs on through
      // any digits, which PCRE then reads as characters of their own.
      return rest.size() <= 2 ? digits_value(text.substr(1), 8) : std::nullopt;
    case 'c': {
      if (rest.size() != 1 || static_cast<unsigned char>(rest[0]) >= 0x80) return std::nullopt;
      char c = rest[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return static_cast<char32_t>(static_cast<unsigned char>(c) ^ 0x40);
    }
    default:
      // In a class, digits are octal (\163); outside one they are references.
      return in_class && is_digit(letter) && rest.size() <= 2 ? digits_value(text.substr(1), 8)
                                                              : std::nullopt;
  }
}

// From `from`, the length up to and including `closer`, when every byte
// before it passes `allowed`; 0 otherwise.
template <typename Allowed>
std::size_t length_through(std::string_view text, std::size_t from, char closer,
                           Allowed allowed) noexcept {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == closer) return at + 1 - from;
    if (!allowed(text[at])) return 0;
  }
  return 0;
}

// The length of the text up to and including the next ')' from `from`.
std::size_t length_to_close(std::string_view text, std::size_t from) noexcept {
  const std::size_t close = text.find(')', from);
  return (close == std::string_view::npos ? text.size() : close + 1) - from;
}

// A backslash item at `at`: its length, as check_escape reads it. Only \c
// may take a backslash after it; the rest of a longer escape is digits,
// names and brackets, which nothing else could claim.
std::size_t escape_length(std::string_view text, std::size_t at) noexcept {
  if (at + 1 >= text.size()) return text.size() - at;
  const char letter = text[at + 1];
  const std::size_t tail = at + 2;
  const char next = at_or_nul(text, tail);
  switch (letter) {
    case 'c':
      return tail < text.size() ? 2 + character_length(text, tail) : 2;
    case 'x':
      if (next == '{') {
        if (const std::size_t braced = length_through(text, tail + 1, '}', is_hex_digit)) {
          return 3 + braced;
        }
        return 2;
      } else {
        std::size_t digits = 0;
        while (digits < 2 && is_hex_digit(at_or_nul(text, tail + digits))) ++digits;
        return 2 + digits;
      }
    case 'o':
      if (next == '{') {
        if (const std::size_t braced = length_through(text, tail + 1, '}', is_digit)) {
          return 3 + braced;
        }
      }
      return 2;
    case 'p':
    case 'P':
    case 'g':
    case 'k': {
      const char closer = next == '{' ? '}' : next == '<' ? '>' : next == '\'' ? '\'' : '\0';
      if (closer != '\0') {
        const auto in_name = [](char c) {
          return is_name_character(c) || c == '^' || c == '-' || c == '+' || c == '&';
        };
        if (const std::size_t named = length_through(text, tail + 1, closer, in_name)) {
          return 3 + named;
        }
      }
      if (letter == 'g') {
        std::size_t length = 2;
        if (next == '+' || next == '-') ++length;
        while (is_digit(at_or_nul(text, at + length))) ++length;
        return length;
      }
      return 2;
    }
    default:
      if (is_digit(letter)) {
        std::size_t length = 2;
        while (is_digit(at_or_nul(text, at + length))) ++length;
        return length;
      }
      return 1 + character_length(text, at + 1);
  }
}

// The class of an escape that is not one character, by its letter and its
// length; none for the others.
std::optional<escape_class> escape_class_of(char letter, std::size_t length) noexcept {
  switch (letter) {
    case 'd':
      return escape_class::digit;
    case 'D':
      return escape_class::not_digit;
    case 'w':
      return escape_class::word;
    case 'W':
      return escape_class::not_word;
    case 's':
      return escape_class::space;
    case 'S':
      return escape_class::not_space;
    case 'h':
      return escape_class::horizontal_space;
    case 'H':
      return escape_class::not_horizontal_space;
    case 'v':
      return escape_class::vertical_space;
    case 'V':
      return escape_class::not_vertical_space;
    case 'N':
      return escape_class::not_newline;
    case 'p':
    case 'P':
      if (length == 2) return escape_class::unbraced_property;
      return letter == 'p' ? escape_class::property : escape_class::not_property;
    case 'X':
      return escape_class::grapheme;
    case 'R':
      return escape_class::any_newline;
    case 'C':
      return escape_class::single_byte;
    case 'K':
      return escape_class::match_start_reset;
    case 'G':
      return escape_class::previous_match_end;
    case 'b':
      return escape_class::word_boundary;
    case 'B':
      return escape_class::not_word_boundary;
    case 'A':
      return escape_class::subject_start;
    case 'z':
      return escape_class::subject_end;
    case 'Z':
      return escape_class::subject_end_or_newline;
    default:
      return std::nullopt;
  }
}

// A class's member as written: a character, an escape, or a POSIX name.
class_member classify_member(std::string_view member) noexcept {
  if (member.empty()) return {};
  if (member[0] == '\\' && member.size() > 1) {
    static constexpr std::string_view sets = "dDwWsShHvVpP";
    if (sets.find(member[1]) != std::string_view::npos) return {class_member::kind::set, {}};
    return {class_member::kind::escaped, escaped_code_point(member, true)};
  }
  if (member[0] == '[' && member.size() > 1) return {class_member::kind::other, {}};
  return {class_member::kind::character, written_code_point(member)};
}

// The value of the digits a text starts with, held at 100,000 and over
// (past any count or group number PCRE compiles).
unsigned leading_number(std::string_view text) noexcept {
  unsigned value = 0;
  for (std::size_t at = 0; at < text.size() && is_digit(text[at]) && value < 100'000; ++at) {
    value = value * 10 + static_cast<unsigned>(text[at] - '0');
  }
  return value;
}

// The leading settings PCRE takes before the pattern proper.
using newline = pattern_reader::newline;
constexpr struct {
  std::string_view text;
  std::optional<newline> sets;
} leading_settings[] = {
    {"(*CR)", newline::cr},
    {"(*LF)", newline::lf},
    {"(*CRLF)", newline::crlf},
    {"(*ANYCRLF)", newline::anycrlf},
    {"(*ANY)", newline::any},
    {"(*UTF8)", std::nullopt},
    {"(*UTF)", std::nullopt},
    {"(*UCP)", std::nullopt},
    {"(*NO_AUTO_POSSESS)", std::nullopt},
    {"(*NO_START_OPT)", std::nullopt},
    {"(*BSR_ANYCRLF)", std::nullopt},
    {"(*BSR_UNICODE)", std::nullopt},
};

// The length of a (*LIMIT_MATCH=d) or (*LIMIT_RECURSION=d) at `at`; 0 for
// anything else.
std::size_t limit_setting_length(std::string_view pattern, std::size_t at) noexcept {
  const bool limit = starts_with_at(pattern, at, "(*LIMIT_MATCH=") ||
                     starts_with_at(pattern, at, "(*LIMIT_RECURSION=");
  if (!limit) return 0;
  std::size_t scan = pattern.find('=', at) + 1;
  while (is_digit(at_or_nul(pattern, scan))) ++scan;
  return at_or_nul(pattern, scan) == ')' ? scan + 1 - at : 0;
}

bool is_setting(std::string_view verb) noexcept {
  for (const auto& setting : leading_settings) {
    if (verb == setting.text) return true;
  }
  return limit_setting_length(verb, 0) == verb.size();
}

// PCRE's check_posix_syntax: whether the '[' at `at` opens a POSIX name such
// as [:alpha:]; gives the offset of its closing ']'.
std::optional<std::size_t> posix_name_end(std::string_view text, std::size_t at) noexcept {
  const char terminator = at_or_nul(text, at + 1);
  if (terminator != ':' && terminator != '.' && terminator != '=') return std::nullopt;
  for (std::size_t scan = at + 2; scan < text.size(); ++scan) {
    const char c = text[scan];
    const char next = at_or_nul(text, scan + 1);
    if (c == '\\' && (next == ']' || next == '\\')) {
      ++scan;
    } else if ((c == '[' && next == terminator) || c == ']') {
      return std::nullopt;
    } else if (c == terminator && next == ']') {
      return scan + 1;
    }
  }
  return std::nullopt;
}

struct class_reading {
  std::size_t length;
  bool negated;
  std::string_view sole_member;
};

// The class that opens at `at`. A ']' first (after '^', \E and \Q\E, which
// PCRE skips there) is a member; \Q quotes up to \E, a ']' too.
class_reading read_class(std::string_view text, std::size_t at) noexcept {
  class_reading read{0, false, {}};
  std::size_t scan = at + 1;
  for (;;) {
    if (starts_with_at(text, scan, "\\E")) {
      scan += 2;
    } else if (starts_with_at(text, scan, "\\Q\\E")) {
      scan += 4;
    } else if (!read.negated && at_or_nul(text, scan) == '^') {
      read.negated = true;
      ++scan;
    } else {
      break;
    }
  }
  // Members: characters, escapes, POSIX names and the '-' of ranges.
  std::size_t members = 0;
  const auto member = [&](std::size_t length) {
    if (++members == 1) read.sole_member = text.substr(scan, length);
    scan += length;
  };
  bool quoting = false;
  for (bool first = true; scan < text.size(); first = false) {
    const char c = text[scan];
    if (quoting) {
      if (starts_with_at(text, scan, "\\E")) {
        quoting = false;
        scan += 2;
      } else {
        member(character_length(text, scan));
      }
    } else if (c == ']' && !first) {
      read.length = scan + 1 - at;
      if (members != 1) read.sole_member = {};
      return read;
    } else if (c == '[') {
      const auto posix_end = posix_name_end(text, scan);
      member(posix_end ? *posix_end + 1 - scan : 1);
    } else if (starts_with_at(text, scan, "\\Q")) {
      quoting = true;
      scan += 2;
    } else if (c == '\\') {
      member(escape_length(text, scan));
    } else {
      member(character_length(text, scan));
    }
  }
  read.length = text.size() - at;
  read.sole_member = {};
  return read;
}

// PCRE's is_counted_repeat for the '{' at `at`: {n}, {n,} or {n,m}, with
// the length of it.
std::size_t counted_repeat_length(std::string_view text, std::size_t at) noexcept {
  std::size_t scan = at + 1;
  const auto digits = [&] {
    const std::size_t from = scan;
    while (is_digit(at_or_nul(text, scan))) ++scan;
    return scan > from;
  };
  if (!digits()) return 0;
  if (at_or_nul(text, scan) == ',') {
    ++scan;
    digits();
  }
  return at_or_nul(text, scan) == '}' ? scan + 1 - at : 0;
}

// The ASCII characters that stand for themselves wherever they are read
// outside a class, \Q...\E and extended mode: every one but the
// metacharacters and '{', which may open a repeat.
constexpr std::array<bool, 256> plain_characters = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 1; c < 0x80; ++c) plain[c] = true;
  for (const char meta : std::string_view("\\[()|^$.*+?{")) {
    plain[static_cast<unsigned char>(meta)] = false;
  }
  return plain;
}();

}  // namespace

bool matches_one_of_a_set(escape_class escape) noexcept {
  switch (escape) {
    case escape_class::digit:
    case escape_class::not_digit:
    case escape_class::word:
    case escape_class::not_word:
    case escape_class::space:
    case escape_class::not_space:
    case escape_class::horizontal_space:
    case escape_class::not_horizontal_space:
    case escape_class::vertical_space:
    case escape_class::not_vertical_space:
    case escape_class::not_newline:
    case escape_class::property:
    case escape_class::not_property:
      return true;
    case escape_class::unbraced_property:
    case escape_class::grapheme:
    case escape_class::any_newline:
    case escape_class::single_byte:
    case escape_class::match_start_reset:
    case escape_class::previous_match_end:
    case escape_class::word_boundary:
    case escape_class::not_word_boundary:
    case escape_class::subject_start:
    case escape_class::subject_end:
    case escape_class::subject_end_or_newline:
      return false;
  }
  return false;
}

bool asserts_position(escape_class escape) noexcept {
  return escape == escape_class::word_boundary || escape == escape_class::not_word_boundary ||
         escape == escape_class::subject_start || escape == escape_class::subject_end ||
         escape == escape_class::subject_end_or_newline;
}

pattern_reader::pattern_reader(std::string_view pattern) noexcept
    : pattern_(pattern), newline_(leading_newline(pattern)) {
  extended_[0] = false;
}

// PCRE takes a newline setting such as (*CR) only in the run of (*...)
// settings that may open the pattern; the reading gives them as verbs.
pattern_reader::newline pattern_reader::leading_newline(std::string_view pattern) noexcept {
  newline found = newline::any;
  if (!pattern.starts_with("(*")) return found;
  for (std::size_t at = 0;;) {
    bool known = false;
    for (const auto& setting : leading_settings) {
      if (starts_with_at(pattern, at, setting.text)) {
        if (setting.sets) found = *setting.sets;
        at += setting.text.size();
        known = true;
        break;
      }
    }
    if (known) continue;
    const std::size_t limit = limit_setting_length(pattern, at);
    if (limit == 0) return found;
    at += limit;
  }
}

std::size_t pattern_reader::newline_length(std::size_t at) const noexcept {
  const char c = pattern_[at];
  const char next = at_or_nul(pattern_, at + 1);
  switch (newline_) {
    case newline::lf:
      return c == '\n' ? 1 : 0;
    case newline::cr:
      return c == '\r' ? 1 : 0;
    case newline::crlf:
      return c == '\r' && next == '\n' ? 2 : 0;
    case newline::anycrlf:
      return c == '\r' ? (next == '\n' ? 2 : 1) : c == '\n' ? 1 : 0;
    case newline::any: {
      if (c == '\r') return next == '\n' ? 2 : 1;
      if (c >= '\n' && c <= '\f') return 1;
      if (starts_with_at(pattern_, at, "\xC2\x85")) return 2;                 // NEL
      const bool separator = starts_with_at(pattern_, at, "\xE2\x80\xA8") ||  // line
                             starts_with_at(pattern_, at, "\xE2\x80\xA9");    // paragraph
      return separator ? 3 : 0;
    }
  }
  return 0;
}

// Steps over one thing PCRE ignores between items, if one is there.
bool pattern_reader::skip_ignored() noexcept {
  const char c = pattern_[at_];
  const char next = at_or_nul(pattern_, at_ + 1);
  if (c == '\\' && (next == 'E' || next == 'Q')) {
    quoting_ = next == 'Q';  // an \E here ends no quoting
    at_ += 2;
    return true;
  }
  if (extended_[depth_]) {
    if (is_pattern_space(c)) {
      ++at_;
      return true;
    }
    if (c == '#') {
      // To the first line end, read character by character.
      for (++at_; at_ < pattern_.size(); at_ += character_length(pattern_, at_)) {
        if (const std::size_t line_end = newline_length(at_)) {
          at_ += line_end;
          break;
        }
      }
      return true;
    }
  }
  if (c == '(' && next == '?' && at_or_nul(pattern_, at_ + 2) == '#') {
    at_ += length_to_close(pattern_, at_);
    return true;
  }
  return false;
}

// Every item is written where next() returns it: made in one place and
// filled in there, it is never copied field by field from a temporary.
bool pattern_reader::at_plain_character() const noexcept {
  return at_ < pattern_.size() && !quoting_ && !extended_[depth_] &&
         plain_characters[static_cast<unsigned char>(pattern_[at_])];
}

std::string_view pattern_reader::skip_plain_characters() noexcept {
  if (!at_plain_character()) return {};
  const std::size_t from = at_;
  do {
    ++at_;
  } while (at_ < pattern_.size() && plain_characters[static_cast<unsigned char>(pattern_[at_])]);
  after_quantifier_ = false;
  return pattern_.substr(from, at_ - from);
}

pattern_item pattern_reader::next() noexcept {
  pattern_item read{pattern_item_kind::end, pattern_.size(), {}};
  // Most items of most patterns are plain characters, taken here at once.
  if (at_plain_character()) {
    take(read, pattern_item_kind::character, 1);
    read.code_point = static_cast<unsigned char>(read.text[0]);
  } else {
    read_item(read);
  }
  after_quantifier_ = read.kind == pattern_item_kind::quantifier;
  return read;
}

void pattern_reader::read_item(pattern_item& read) noexcept {
  for (;;) {
    if (at_ >= pattern_.size()) return;  // the end, as next() made it
    if (quoting_) {
      if (pattern_[at_] != '\\' || at_or_nul(pattern_, at_ + 1) != 'E') {
        character_item(read);
        read.quoted = true;
        return;
      }
      quoting_ = false;
      at_ += 2;
      continue;
    }
    if (!skip_ignored()) break;
  }
  switch (pattern_[at_]) {
    case '\\':
      return read_escape(read);
    case '[': {
      const class_reading whole = read_class(pattern_, at_);
      take(read, pattern_item_kind::character_class, whole.length);
      read.negated_class = whole.negated;
      read.sole_member = classify_member(whole.sole_member);
      return;
    }
    case '(':
      return read_parenthesis(read);
    case ')':
      if (depth_ > 0) --depth_;
      return take(read, pattern_item_kind::group_close, 1);
    case '|':
      return take(read, pattern_item_kind::alternation, 1);
    case '^':
      return take(read, pattern_item_kind::start_of_line, 1);
    case '$':
      return take(read, pattern_item_kind::end_of_line, 1);
    case '.':
      return take(read, pattern_item_kind::any_character, 1);
    case '*':
    case '+':
    case '?': {
      const char mark = pattern_[at_];
      take(read, pattern_item_kind::quantifier, 1);
      if (after_quantifier_ && mark != '*') {
        read.quantifier = mark == '?' ? quantifier_kind::lazy : quantifier_kind::possessive;
      } else {
        read.least_repetitions = mark == '+' ? 1 : 0;
      }
      return;
    }
    case '{':
      if (const std::size_t length = counted_repeat_length(pattern_, at_)) {
        take(read, pattern_item_kind::quantifier, length);
        read.least_repetitions = leading_number(read.text.substr(1));
        return;
      }
      [[fallthrough]];
    default:
      return character_item(read);
  }
}

// The character written at the reading's place, decoded once for both its
// length and its code point.
void pattern_reader::character_item(pattern_item& read) noexcept {
  // Most characters of most patterns are ASCII, and one byte each.
  const auto lead = static_cast<unsigned char>(pattern_[at_]);
  if (lead < 0x80) {
    take(read, pattern_item_kind::character, 1);
    read.code_point = lead;
    return;
  }
  const utf8_character character = first_utf8_character(pattern_.substr(at_));
  take(read, pattern_item_kind::character, character.length);
  if (character.well_formed) read.code_point = character.code_point;
}

void pattern_reader::read_escape(pattern_item& read) noexcept {
  const std::size_t length = escape_length(pattern_, at_);
  const char letter = at_or_nul(pattern_, at_ + 1);
  if ((letter >= '1' && letter <= '9') || letter == 'k') {
    return take(read, pattern_item_kind::reference, length);
  }
  if (letter == 'g') {
    const char form = at_or_nul(pattern_, at_ + 2);
    take(read, pattern_item_kind::reference, length);
    if (form != '<' && form != '\'') return;
    // \g<n> and \g'n': a call, its target between the brackets.
    read.reference = reference_kind::escape_call;
    if (read.text.size() > 4) aim_call(read, read.text.substr(3, read.text.size() - 4));
    return;
  }
  if (const auto escape = escape_class_of(letter, length)) {
    take(read, pattern_item_kind::escape, length);
    read.escape = *escape;
    return;
  }
  take(read, pattern_item_kind::character, length);
  if (read.text.size() >= 2) {
    read.code_point = escaped_code_point(read.text, false);
  } else {
    read.code_point = written_code_point(read.text);
  }
}

// A call's target, as written after its introducer: R, 0, 1, -1, +1, &n,
// P>n, or a name (in \g<n>).
void pattern_reader::aim_call(pattern_item& call, std::string_view target) noexcept {
  if (target == "R") {
    call.target = call_target::whole_pattern;
  } else if (target[0] == '+' || target[0] == '-') {
    call.target = target[0] == '+' ? call_target::after : call_target::before;
    call.group_number = leading_number(target.substr(1));
  } else if (is_digit(target[0])) {
    call.group_number = leading_number(target);
    call.target = call.group_number == 0 ? call_target::whole_pattern : call_target::number;
  } else {
    call.target = call_target::name;
    call.name = target.starts_with("&")    ? target.substr(1)
                : target.starts_with("P>") ? target.substr(2)
                                           : target;
  }
}

// A reference written in parentheses: (?P=n), a back reference, or a call.
void pattern_reader::read_reference(pattern_item& read, std::size_t length) noexcept {
  take(read, pattern_item_kind::reference, length);
  const std::string_view text = read.text;
  if (text.starts_with("(?P=")) {
    read.name = text.substr(4, text.size() > 5 ? text.size() - 5 : 0);
    return;
  }
  read.reference = reference_kind::call;
  if (text.size() > 3) aim_call(read, text.substr(2, text.size() - 3));
}

void pattern_reader::read_parenthesis(pattern_item& read) noexcept {
  const char first = at_or_nul(pattern_, at_ + 1);
  if (first == '*') {
    take(read, pattern_item_kind::verb, length_to_close(pattern_, at_));
    read.setting = is_setting(read.text);
    return;
  }
  const bool extended = extended_[depth_];
  if (first != '?') return open_group(read, 1, group_kind::capturing, extended);

  const std::size_t after = at_ + 2;
  const char kind = at_or_nul(pattern_, after);
  const char next = at_or_nul(pattern_, after + 1);
  switch (kind) {
    case ':':
      return open_group(read, 3, group_kind::non_capturing, extended);
    case '|':
      return open_group(read, 3, group_kind::branch_reset, extended);
    case '>':
      return open_group(read, 3, group_kind::atomic, extended);
    case '=':
      return open_group(read, 3, group_kind::lookahead, extended);
    case '!':
      return open_group(read, 3, group_kind::negative_lookahead, extended);
    case '<':
      if (next == '=') return open_group(read, 4, group_kind::lookbehind, extended);
      if (next == '!') return open_group(read, 4, group_kind::negative_lookbehind, extended);
      return open_named_group(read, 3, length_through(pattern_, after + 1, '>', is_name_character),
                              extended);
    case '\'':
      return open_named_group(read, 3, length_through(pattern_, after + 1, '\'', is_name_character),
                              extended);
    case 'P':
      if (next == '<') {
        return open_named_group(
            read, 4, length_through(pattern_, after + 2, '>', is_name_character), extended);
      }
      return read_reference(read, length_to_close(pattern_, at_));
    case '&':
    case 'R':
    case '+':
      return read_reference(read, length_to_close(pattern_, at_));
    case 'C':
      return take(read, pattern_item_kind::callout, length_to_close(pattern_, at_));
    case '(': {
      // An assertion as the condition is a group of its own, read next; any
      // other condition is a number or a name up to its ')'.
      const std::size_t length = next == '?' ? 2 : 2 + length_to_close(pattern_, after);
      open_group(read, length, group_kind::condition, extended);
      if (read.kind == pattern_item_kind::group_open) read.kind = pattern_item_kind::condition_open;
      return;
    }
    default:
      break;
  }
  if (is_digit(kind) || (kind == '-' && is_digit(next))) {
    return read_reference(read, length_to_close(pattern_, at_));
  }
  // Option letters, then ')' for the rest of this group or ':' for a group
  // of their own.
  static constexpr std::string_view letters = "imsxUXJ";
  bool set = true;
  bool changed = extended;
  unsigned options = 0;
  std::size_t scan = after;
  for (; scan < pattern_.size() && pattern_[scan] != ')' && pattern_[scan] != ':'; ++scan) {
    const char letter = pattern_[scan];
    if (letter == '-') {
      set = false;
      continue;
    }
    if (letter == 'x') changed = set;
    const std::size_t bit = letters.find(letter);
    options |= bit == std::string_view::npos ? option_other : 1u << bit;
  }
  const std::size_t length = scan + 1 - at_;
  if (at_or_nul(pattern_, scan) == ':') {
    open_group(read, length, group_kind::option_group, changed);
    read.options = options;
    return;
  }
  extended_[depth_] = changed;
  take(read, pattern_item_kind::option_setting, length);
  read.options = options;
}

// (?<name>, (?'name' or (?P<name>: the introducer's length and the name's
// with its closing bracket, 0 when the name is not closed.
void pattern_reader::open_named_group(pattern_item& read, std::size_t introducer,
                                      std::size_t name_and_close, bool extended) noexcept {
  open_group(read, introducer + name_and_close, group_kind::named, extended);
  if (read.kind == pattern_item_kind::group_open && name_and_close > 1) {
    read.name = read.text.substr(introducer, name_and_close - 1);
  }
}

void pattern_reader::open_group(pattern_item& read, std::size_t length, group_kind group,
                                bool extended) noexcept {
  if (depth_ == deepest_nesting) {
    take(read, pattern_item_kind::unreadable, pattern_.size() - at_);
    return;
  }
  extended_[++depth_] = extended;
  take(read, pattern_item_kind::group_open, length);
  read.group = group;
}

// Gives read the kind and the next length bytes, or what is left of the
// pattern when that is less; the reading's place is always within it.
void pattern_reader::take(pattern_item& read, pattern_item_kind kind, std::size_t length) noexcept {
  read.kind = kind;
  read.offset = at_;
  read.text = std::string_view(pattern_.data() + at_, std::min(length, pattern_.size() - at_));
  at_ += read.text.size();
}

}  // namespace regex_ext
