#include "engine/jit_policy.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "reading/pattern_reader.h"

namespace regex_ext {
namespace {

// A negated class of one character that has more than one other case, such
// as [^s] (s, S and the long s) or [^σ], is compiled to an item of its own,
// on which the JIT fails a match the interpreter finds ([^s]\z on 東). The
// one member is let through only when it is plainly no letter: an ASCII
// character other than a letter, written or escaped, or an escape for a set
// (\d, \s, \p{L} ...). Classes of more members are compiled otherwise.
bool is_safe_sole_negated_member(std::string_view member) noexcept {
  if (member.empty()) return true;
  const auto is_ascii_non_letter = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z');
  };
  if (member.size() == 1) return is_ascii_non_letter(member[0]);
  if (member[0] != '\\') return false;
  const char escaped = member[1];
  static constexpr std::string_view no_case = "dDwWsShHvVpPnrtfea";
  return (is_ascii_non_letter(escaped) && !(escaped >= '0' && escaped <= '9')) ||
         no_case.find(escaped) != std::string_view::npos;
}

// A call of a group as a subroutine, or of the whole pattern: (?1), (?-1),
// (?R), (?&name), (?P>name). (?P=name) is a back reference.
bool is_call(std::string_view reference) noexcept {
  return reference.starts_with("(?") && !reference.starts_with("(?P=");
}

// The name a group_open item gives its group: (?<n>, (?'n', (?P<n>; empty
// for every other kind of group.
std::string_view group_name(std::string_view open) noexcept {
  for (const std::string_view introducer : {"(?<", "(?'", "(?P<"}) {
    if (open.starts_with(introducer) && open.size() > introducer.size() + 1 &&
        !open.starts_with("(?<=") && !open.starts_with("(?<!")) {
      return open.substr(introducer.size(), open.size() - introducer.size() - 1);
    }
  }
  return {};
}

bool is_capturing(std::string_view open) noexcept {
  return open == "(" || !group_name(open).empty();
}

// The groups a pattern has opened so far, for telling calls back to a group
// already open from calls ahead: the JIT was seen to fail a match the
// interpreter finds for a call ahead to a group holding a repeat,
// (?1)x|(y*)A on A, where calls back agree.
class opened_groups {
 public:
  void open(std::string_view item) noexcept {
    if (item == "(?|") resets_numbers_ = true;
    if (!is_capturing(item)) return;
    ++count_;
    const std::string_view name = group_name(item);
    if (name.empty()) return;
    if (names_held_ < names_.size()) {
      names_[names_held_++] = name;
    } else {
      names_lost_ = true;
    }
  }

  // Whether a call (?R), (?1), (?-1), (?+1), (?&n), (?P>n) goes to a group
  // already opened (the whole pattern is open from the start).
  bool opened(std::string_view call) const noexcept {
    const std::string_view target = call.substr(2, call.size() - 3);
    if (target == "R" || target == "0") return true;
    if (resets_numbers_ || target.empty() || target[0] == '+') return false;
    if (target[0] == '-') return true;
    if (target[0] >= '0' && target[0] <= '9') {
      std::size_t number = 0;
      for (const char digit : target) number = number * 10 + static_cast<std::size_t>(digit - '0');
      return number <= count_;
    }
    const std::string_view name = target.starts_with("&")    ? target.substr(1)
                                  : target.starts_with("P>") ? target.substr(2)
                                                             : std::string_view{};
    if (name.empty() || names_lost_) return false;
    return std::find(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(names_held_),
                     name) != names_.begin() + static_cast<std::ptrdiff_t>(names_held_);
  }

 private:
  std::size_t count_ = 0;
  bool resets_numbers_ = false;
  std::array<std::string_view, 32> names_{};
  std::size_t names_held_ = 0;
  bool names_lost_ = false;
};

struct reading {
  bool jit_safe;
  bool has_assertions;
};

// Whether every item of the pattern is one that PCRE 8.39's JIT is known to
// run as its interpreter does. The list is of what is allowed, not of what
// is known to go wrong, so that an item nobody checked stays off the JIT.
//
// Kept off: back references (the JIT disagrees on references inside their
// own group, (a|\1*)b), conditions (under possessive repeats),
// verbs and leading settings, callouts, \K and \G (the start of a match),
// \C, anchors and \b inside assertions ($ in a lookahead, a(?!$)b), and
// every option but i, s, x and U: multi-line mode above all, where the JIT
// finds a start of line between the CR and the LF of a CR LF.
reading read_for_jit(std::string_view pattern) noexcept {
  // The outermost open assertion's nesting level; 0 outside any.
  std::size_t depth = 0;
  std::size_t assertion_depth = 0;
  bool has_assertions = false;
  // An empty branch ((a|), (?:|x), ()) with an atomic group or a possessive
  // repeat anywhere: the JIT was seen to fail matches the interpreter finds,
  // (?>(?:|)()|\p{L}) on B, (?|\x{2029}|){0,2}+\p{Xsp}\s after a paragraph
  // separator, and the combination is rare enough to keep off as a whole.
  bool branch_empty = true;
  bool has_empty_branch = false;
  bool has_atomic_or_possessive = false;
  bool after_quantifier = false;
  // A possessive repeat of a group, ((.)\b|[\w\s]\p{L}){2,}+ on aé and a line
  // end: the JIT fails a match the interpreter finds.
  bool repeating_group = false;
  pattern_item_kind previous = pattern_item_kind::end;
  opened_groups groups;
  pattern_reader reader(pattern);
  for (pattern_item item = reader.next();; item = reader.next()) {
    if (item.kind == pattern_item_kind::quantifier) {
      if (repeating_group && after_quantifier && item.text == "+") return {};
      repeating_group =
          previous == pattern_item_kind::group_close || (repeating_group && after_quantifier);
    } else {
      repeating_group = false;
    }
    previous = item.kind;
    const bool in_assertion = assertion_depth != 0;
    const bool ends_branch = item.kind == pattern_item_kind::alternation ||
                             item.kind == pattern_item_kind::group_close ||
                             item.kind == pattern_item_kind::end;
    has_empty_branch = has_empty_branch || (ends_branch && branch_empty);
    has_atomic_or_possessive =
        has_atomic_or_possessive ||
        (item.kind == pattern_item_kind::group_open && item.text == "(?>") ||
        (item.kind == pattern_item_kind::quantifier && item.text == "+" && after_quantifier);
    after_quantifier = item.kind == pattern_item_kind::quantifier;
    if (item.kind != pattern_item_kind::option_setting) {
      branch_empty = item.kind == pattern_item_kind::group_open ||
                     item.kind == pattern_item_kind::condition_open ||
                     item.kind == pattern_item_kind::alternation;
    }
    switch (item.kind) {
      case pattern_item_kind::end:
        if (has_empty_branch && has_atomic_or_possessive) return {};
        return {true, has_assertions};
      case pattern_item_kind::character_class:
        if (item.negated_class && !is_safe_sole_negated_member(item.sole_member)) return {};
        break;
      case pattern_item_kind::character:
      case pattern_item_kind::any_character:
      case pattern_item_kind::alternation:
      case pattern_item_kind::quantifier:
        break;
      case pattern_item_kind::escape: {
        static constexpr std::string_view anywhere = "dDwWsShHvVpPRXN";
        static constexpr std::string_view outside_assertions = "bBAzZ";
        const char letter = item.text[1];
        const bool allowed =
            anywhere.find(letter) != std::string_view::npos ||
            (!in_assertion && outside_assertions.find(letter) != std::string_view::npos);
        if (!allowed) return {};
        break;
      }
      case pattern_item_kind::start_of_line:
      case pattern_item_kind::end_of_line:
        if (in_assertion) return {};
        break;
      case pattern_item_kind::group_open: {
        ++depth;
        groups.open(item.text);
        const std::string_view text = item.text;
        const bool assertion = text == "(?=" || text == "(?!" || text == "(?<=" || text == "(?<!";
        has_assertions = has_assertions || assertion;
        if (assertion && assertion_depth == 0) assertion_depth = depth;
        // Option groups: only the options checked below.
        if (text.size() > 2 && text[1] == '?' && text.back() == ':' &&
            text.find_first_not_of("?:isxU-", 1) != std::string_view::npos) {
          return {};
        }
        break;
      }
      case pattern_item_kind::group_close:
        if (depth == assertion_depth) assertion_depth = 0;
        if (depth > 0) --depth;
        break;
      case pattern_item_kind::option_setting:
        if (item.text.find_first_not_of("(?)isxU-") != std::string_view::npos) return {};
        break;
      case pattern_item_kind::reference:
        if (is_call(item.text) && groups.opened(item.text)) break;
        return {};
      case pattern_item_kind::condition_open:
      case pattern_item_kind::callout:
      case pattern_item_kind::verb:
      case pattern_item_kind::unreadable:
        return {};
    }
  }
}

}  // namespace

jit_policy jit_policy::for_pattern(std::string_view pattern, const pcre* code) noexcept {
  jit_policy policy;
  const reading read = read_for_jit(pattern);
  int names_cr_or_lf = 0;
  int first_byte = 0;
  if (!read.jit_safe || pcre_fullinfo(code, nullptr, PCRE_INFO_HASCRORLF, &names_cr_or_lf) != 0 ||
      pcre_fullinfo(code, nullptr, PCRE_INFO_FIRSTBYTE, &first_byte) != 0) {
    return policy;
  }
  // -1: the interpreter tries only the start of the subject and of each
  // line, as every branch begins with .* -- which PCRE also finds inside a
  // leading lookahead, (?=.*a)b, where the JIT tries every position.
  constexpr int starts_only_at_lines = -1;
  if (read.has_assertions && first_byte == starts_only_at_lines) return policy;
  policy.allows_jit_ = true;
  policy.crlf_subjects_differ_ = names_cr_or_lf == 0;
  return policy;
}

bool jit_policy::allows_subject(std::string_view subject) const noexcept {
  if (!crlf_subjects_differ_) return true;
  const char* const end = subject.data() + subject.size();
  for (const char* at = subject.data(); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return true;
    if (at + 1 < end && at[1] == '\n') return false;
  }
  return true;
}

}  // namespace regex_ext
