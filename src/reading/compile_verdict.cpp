#include "reading/compile_verdict.h"

#include <algorithm>
#include <optional>

namespace regex_ext {
namespace {

// PCRE's largest repeat count.
constexpr unsigned most_repetitions = 65535;

bool printable(char byte) noexcept { return byte >= ' ' && byte <= '~'; }

bool alphanumeric(char byte) noexcept {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// A backslash before a printable ASCII byte that is neither a letter nor a
// digit: that byte, whatever it is, in a class or outside one.
bool escaped_punctuation(std::string_view text) noexcept {
  return text.size() == 2 && text[0] == '\\' && printable(text[1]) && !alphanumeric(text[1]);
}

// \d \D \s \S \w \W, which match one of a set in a class or outside one.
bool set_escape(char letter) noexcept {
  switch (letter) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
      return true;
    default:
      return false;
  }
}

// A character that stands for itself in a class: printable ASCII other
// than the backslash, the brackets and the hyphen, whose meaning depends on
// where they stand.
bool plain_in_class(char byte) noexcept {
  return printable(byte) && byte != '\\' && byte != '[' && byte != ']' && byte != '-';
}

// Whether a class's whole text, from [ to its ], is of the surface: read as
// PCRE reads it, its first unescaped ] must be the text's last byte, so a
// reading that ended it elsewhere is not certain either.
bool certain_class(std::string_view text) noexcept {
  std::size_t at = 1;
  // A class that opens as a POSIX name would ([: [. [=) is refused outright
  // where the name's end follows ("POSIX named classes are supported only
  // within a class"): not of the surface, wherever it ends.
  if (at < text.size() && (text[at] == ':' || text[at] == '.' || text[at] == '=')) return false;
  if (at < text.size() && text[at] == '^') ++at;
  // A ] first would be a member; not of the surface.
  if (at < text.size() && text[at] == ']') return false;
  const std::size_t first = at;
  while (at < text.size()) {
    const char byte = text[at];
    if (byte == ']') return at + 1 == text.size();
    if (byte == '\\') {
      if (at + 1 >= text.size()) return false;
      const std::string_view escape = text.substr(at, 2);
      if (!escaped_punctuation(escape) && !set_escape(escape[1])) return false;
      at += 2;
      continue;
    }
    if (byte == '-') {
      // A hyphen is itself first or last; elsewhere it would make a range.
      if (at != first && (at + 1 >= text.size() || text[at + 1] != ']')) return false;
      ++at;
      continue;
    }
    if (!plain_in_class(byte)) return false;
    if (at + 2 < text.size() && text[at + 1] == '-' && text[at + 2] != ']') {
      const char last = text[at + 2];
      if (!plain_in_class(last) || last < byte) return false;
      at += 3;
      continue;
    }
    ++at;
  }
  return false;  // unterminated
}

// A repeat count at text[at], up to most_repetitions; none where it is
// bigger, or there is no digit.
std::optional<unsigned> count_at(std::string_view text, std::size_t& at) noexcept {
  const std::size_t from = at;
  unsigned count = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    count = count * 10 + static_cast<unsigned>(text[at] - '0');
    if (count > most_repetitions) return std::nullopt;
    ++at;
  }
  if (at == from) return std::nullopt;
  return count;
}

// {n}, {n,} or {n,m} with n <= m <= most_repetitions.
bool certain_count(std::string_view text) noexcept {
  std::size_t at = 1;
  const std::optional<unsigned> least = count_at(text, at);
  if (!least || at >= text.size()) return false;
  if (text[at] == '}') return at + 1 == text.size();
  if (text[at] != ',') return false;
  ++at;
  if (at < text.size() && text[at] == '}') return at + 1 == text.size();
  const std::optional<unsigned> most = count_at(text, at);
  return most && *least <= *most && at + 1 == text.size() && text[at] == '}';
}

}  // namespace

compile_verdict::compile_verdict(std::string_view pattern) noexcept
    : certain_(!pattern.empty() && pattern.size() <= longest_pattern) {}

bool compile_verdict::take(const pattern_item& item) noexcept {
  if (!certain_ || ended_) return certain_;
  // Each item starts where the one before it ended: nothing was skipped.
  certain_ = item.offset == next_offset_ && judge(item);
  next_offset_ = item.offset + item.text.size();
  return certain_;
}

bool compile_verdict::take_plain_characters(std::size_t offset,
                                            std::string_view characters) noexcept {
  if (!certain_ || ended_) return certain_;
  certain_ = offset == next_offset_ && std::all_of(characters.begin(), characters.end(), printable);
  next_offset_ = offset + characters.size();
  last_ = repeatable::single_item;
  return certain_;
}

bool compile_verdict::take_quantifier(const pattern_item& item) noexcept {
  const std::string_view text = item.text;
  if (item.quantifier != quantifier_kind::repeat) {
    // The one mark a repeat may take.
    if (last_ != repeatable::after_repeat || text.size() != 1) return false;
    last_ = repeatable::no;
    return true;
  }
  if (text.size() == 1) {
    if (text[0] != '*' && text[0] != '+' && text[0] != '?') return false;
    if (last_ != repeatable::single_item && last_ != repeatable::group) return false;
  } else if (last_ != repeatable::single_item || text[0] != '{' || !certain_count(text)) {
    return false;
  }
  last_ = repeatable::after_repeat;
  return true;
}

bool compile_verdict::judge(const pattern_item& item) noexcept {
  const std::string_view text = item.text;
  if (item.kind == pattern_item_kind::quantifier) return take_quantifier(item);
  last_ = repeatable::no;
  switch (item.kind) {
    case pattern_item_kind::character:
      if (item.quoted) return false;
      if (text.size() == 1) {
        // '{' stands for itself only where no count follows: left alone.
        if (!printable(text[0]) || text[0] == '{' || text[0] == '\\') return false;
      } else if (!escaped_punctuation(text)) {
        return false;
      }
      last_ = repeatable::single_item;
      return true;
    case pattern_item_kind::any_character:
      last_ = repeatable::single_item;
      return text == ".";
    case pattern_item_kind::character_class:
      last_ = repeatable::single_item;
      return certain_class(text);
    case pattern_item_kind::escape:
      if (text.size() != 2 || text[0] != '\\') return false;
      if (set_escape(text[1])) {
        last_ = repeatable::single_item;
        return true;
      }
      return text[1] == 'b' || text[1] == 'B';
    case pattern_item_kind::start_of_line:
      return text == "^";
    case pattern_item_kind::end_of_line:
      return text == "$";
    case pattern_item_kind::alternation:
      return text == "|";
    case pattern_item_kind::group_open:
      ++depth_;
      return (text == "(" || text == "(?:") && depth_ <= deepest_nesting;
    case pattern_item_kind::group_close:
      if (text != ")" || depth_ == 0) return false;
      --depth_;
      last_ = repeatable::group;
      return true;
    case pattern_item_kind::end:
      ended_ = true;
      return depth_ == 0;
    case pattern_item_kind::quantifier:  // taken above
    case pattern_item_kind::reference:
    case pattern_item_kind::condition_open:
    case pattern_item_kind::option_setting:
    case pattern_item_kind::callout:
    case pattern_item_kind::verb:
    case pattern_item_kind::unreadable:
      return false;
  }
  return false;
}

}  // namespace regex_ext
