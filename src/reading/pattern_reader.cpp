#include "reading/pattern_reader.h"

#include <algorithm>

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
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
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

// What a backslash item outside a class stands for.
pattern_item_kind escape_kind(std::string_view escape) noexcept {
  const char letter = at_or_nul(escape, 1);
  if ((letter >= '1' && letter <= '9') || letter == 'g' || letter == 'k') {
    return pattern_item_kind::reference;
  }
  static constexpr std::string_view non_characters = "dDwWsShHvVRXNpPbBAzZGKC";
  return non_characters.find(letter) != std::string_view::npos ? pattern_item_kind::escape
                                                               : pattern_item_kind::character;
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

}  // namespace

std::optional<std::size_t> find_single_byte_escape(std::string_view pattern) noexcept {
  // Most patterns hold no \C at all, and a pattern from a column is
  // compiled on every row: they need no reading.
  if (pattern.find("\\C") == std::string_view::npos) return std::nullopt;
  pattern_reader reader(pattern);
  for (pattern_item item = reader.next(); item.kind != pattern_item_kind::end;
       item = reader.next()) {
    if (item.kind == pattern_item_kind::escape && item.text == "\\C") return item.offset;
    if (item.kind == pattern_item_kind::unreadable) {
      // Past what the reader follows, any \C may be the escape.
      const std::size_t at = pattern.find("\\C", item.offset);
      if (at == std::string_view::npos) break;
      return at;
    }
  }
  return std::nullopt;
}

pattern_reader::pattern_reader(std::string_view pattern) noexcept
    : pattern_(pattern), newline_(leading_newline(pattern)) {}

// PCRE takes a newline setting such as (*CR) only in the run of (*...)
// settings that may open the pattern; the reading gives them as verbs.
pattern_reader::newline pattern_reader::leading_newline(std::string_view pattern) noexcept {
  static constexpr struct {
    std::string_view text;
    std::optional<newline> sets;
  } settings[] = {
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
  newline found = newline::any;
  for (std::size_t at = 0;;) {
    bool known = false;
    for (const auto& setting : settings) {
      if (starts_with_at(pattern, at, setting.text)) {
        if (setting.sets) found = *setting.sets;
        at += setting.text.size();
        known = true;
        break;
      }
    }
    if (known) continue;
    // (*LIMIT_MATCH=d) and (*LIMIT_RECURSION=d)
    const bool limit = starts_with_at(pattern, at, "(*LIMIT_MATCH=") ||
                       starts_with_at(pattern, at, "(*LIMIT_RECURSION=");
    if (!limit) return found;
    std::size_t scan = pattern.find('=', at) + 1;
    while (is_digit(at_or_nul(pattern, scan))) ++scan;
    if (at_or_nul(pattern, scan) != ')') return found;
    at = scan + 1;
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
  if (starts_with_at(pattern_, at_, "\\E")) {
    at_ += 2;  // an \E that ends no quoting
    return true;
  }
  if (starts_with_at(pattern_, at_, "\\Q")) {
    quoting_ = true;
    at_ += 2;
    return true;
  }
  if (extended_[depth_]) {
    if (is_pattern_space(pattern_[at_])) {
      ++at_;
      return true;
    }
    if (pattern_[at_] == '#') {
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
  if (starts_with_at(pattern_, at_, "(?#")) {
    at_ += length_to_close(pattern_, at_);
    return true;
  }
  return false;
}

pattern_item pattern_reader::next() noexcept {
  for (;;) {
    if (at_ >= pattern_.size()) return {pattern_item_kind::end, pattern_.size(), {}, false, {}};
    if (quoting_) {
      if (!starts_with_at(pattern_, at_, "\\E")) {
        return item(pattern_item_kind::character, character_length(pattern_, at_));
      }
      quoting_ = false;
      at_ += 2;
      continue;
    }
    if (!skip_ignored()) break;
  }
  switch (pattern_[at_]) {
    case '\\': {
      const std::size_t length = escape_length(pattern_, at_);
      return item(escape_kind(pattern_.substr(at_, length)), length);
    }
    case '[': {
      const class_reading read = read_class(pattern_, at_);
      pattern_item whole = item(pattern_item_kind::character_class, read.length);
      whole.negated_class = read.negated;
      whole.sole_member = read.sole_member;
      return whole;
    }
    case '(':
      return read_parenthesis();
    case ')':
      if (depth_ > 0) --depth_;
      return item(pattern_item_kind::group_close, 1);
    case '|':
      return item(pattern_item_kind::alternation, 1);
    case '^':
      return item(pattern_item_kind::start_of_line, 1);
    case '$':
      return item(pattern_item_kind::end_of_line, 1);
    case '.':
      return item(pattern_item_kind::any_character, 1);
    case '*':
    case '+':
    case '?':
      return item(pattern_item_kind::quantifier, 1);
    case '{':
      if (const std::size_t length = counted_repeat_length(pattern_, at_)) {
        return item(pattern_item_kind::quantifier, length);
      }
      return item(pattern_item_kind::character, 1);
    default:
      return item(pattern_item_kind::character, character_length(pattern_, at_));
  }
}

pattern_item pattern_reader::read_parenthesis() noexcept {
  const char first = at_or_nul(pattern_, at_ + 1);
  if (first == '*') return item(pattern_item_kind::verb, length_to_close(pattern_, at_));
  if (first != '?') return open_group(1, extended_[depth_]);

  const std::size_t after = at_ + 2;
  const char kind = at_or_nul(pattern_, after);
  const char next = at_or_nul(pattern_, after + 1);
  const bool extended = extended_[depth_];
  switch (kind) {
    case ':':
    case '|':
    case '>':
    case '=':
    case '!':
      return open_group(3, extended);
    case '<':
      if (next == '=' || next == '!') return open_group(4, extended);
      return open_group(3 + length_through(pattern_, after + 1, '>', is_name_character), extended);
    case '\'':
      return open_group(3 + length_through(pattern_, after + 1, '\'', is_name_character), extended);
    case 'P':
      if (next == '<') {
        return open_group(4 + length_through(pattern_, after + 2, '>', is_name_character),
                          extended);
      }
      return item(pattern_item_kind::reference, length_to_close(pattern_, at_));
    case '&':
    case 'R':
    case '+':
      return item(pattern_item_kind::reference, length_to_close(pattern_, at_));
    case 'C':
      return item(pattern_item_kind::callout, length_to_close(pattern_, at_));
    case '(': {
      // An assertion as the condition is a group of its own, read next; any
      // other condition is a number or a name up to its ')'.
      const std::size_t length = next == '?' ? 2 : 2 + length_to_close(pattern_, after);
      pattern_item open = open_group(length, extended);
      if (open.kind == pattern_item_kind::group_open) open.kind = pattern_item_kind::condition_open;
      return open;
    }
    default:
      break;
  }
  if (is_digit(kind) || (kind == '-' && is_digit(next))) {
    return item(pattern_item_kind::reference, length_to_close(pattern_, at_));
  }
  // Option letters, then ')' for the rest of this group or ':' for a group
  // of their own.
  bool set = true;
  bool changed = extended;
  std::size_t scan = after;
  for (; scan < pattern_.size() && pattern_[scan] != ')' && pattern_[scan] != ':'; ++scan) {
    if (pattern_[scan] == '-') set = false;
    if (pattern_[scan] == 'x') changed = set;
  }
  const std::size_t length = scan + 1 - at_;
  if (at_or_nul(pattern_, scan) == ':') return open_group(length, changed);
  extended_[depth_] = changed;
  return item(pattern_item_kind::option_setting, std::min(length, pattern_.size() - at_));
}

pattern_item pattern_reader::open_group(std::size_t length, bool extended) noexcept {
  if (depth_ == deepest_nesting) {
    const pattern_item stop{pattern_item_kind::unreadable, at_, pattern_.substr(at_), false, {}};
    at_ = pattern_.size();
    return stop;
  }
  extended_[++depth_] = extended;
  return item(pattern_item_kind::group_open, length);
}

pattern_item pattern_reader::item(pattern_item_kind kind, std::size_t length) noexcept {
  const pattern_item read{kind, at_, pattern_.substr(at_, length), false, {}};
  at_ += read.text.size();
  return read;
}

}  // namespace regex_ext
