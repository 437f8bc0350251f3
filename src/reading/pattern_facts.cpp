#include "reading/pattern_facts.h"

#include "reading/pattern_reader.h"

namespace regex_ext {
namespace {

// pcre_compile recurses on the stack: once per nesting level (at most 250
// of them) and once per group in the check for possessive repeats (at most
// 1,000 of them), so a pattern compiles in place where the first amount is
// left. A pattern that calls subroutines may need far more: the check
// whether a repeated call can match the empty string follows a chain of
// calls one recursion a link, as many links as the size limit of compiled
// code allows, so it takes the second amount. The JIT compiler recurses
// once per group with an empty alternative, as many as that limit allows,
// so it too takes the second amount. The peak each amount covers is
// measured in docs/internals.md ("Stack thresholds").
constexpr std::size_t compile_stack_bound = 512 * 1024;
constexpr std::size_t deep_compile_stack_bound = 2 * 1024 * 1024;

// Whatever the step, compiling takes no more than this base and this much a
// byte of pattern (a nesting level costs one '(') in a Release build, as
// docs/internals.md measures it; so a short pattern most often fits in the
// part of the stack known without a system call.
constexpr std::size_t compile_stack_base = 16 * 1024;
constexpr std::size_t compile_stack_per_pattern_byte = 1024;

stack_estimate estimate_within(std::size_t bound, std::size_t pattern_length) noexcept {
  const std::size_t estimate =
      pattern_length < (bound - compile_stack_base) / compile_stack_per_pattern_byte
          ? compile_stack_base + pattern_length * compile_stack_per_pattern_byte
          : bound;
  return {estimate, bound};
}

// A negated class of one character that has more than one other case, such
// as [^s] (s, S and the long s) or [^σ], is compiled to an item of its own,
// on which the JIT fails a match the interpreter finds ([^s]\z on 東). The
// one member is let through only when it is plainly no letter: an ASCII
// character other than a letter, written or escaped, or an escape for a set
// (\d, \s, \p{L} ...). Classes of more members are compiled otherwise.
bool is_safe_sole_negated_member(const class_member& member) noexcept {
  const auto is_ascii_non_letter = [](const std::optional<char32_t>& code_point) {
    return code_point && *code_point < 0x80 && !(*code_point >= 'a' && *code_point <= 'z') &&
           !(*code_point >= 'A' && *code_point <= 'Z');
  };
  switch (member.of) {
    case class_member::kind::none:
    case class_member::kind::set:
      return true;
    case class_member::kind::character:
    case class_member::kind::escaped:
      return is_ascii_non_letter(member.code_point);
    case class_member::kind::other:
      return false;
  }
  return false;
}

// Whether the JIT runs an escape as the interpreter does, within an
// assertion or outside one: not \C, nor \K and \G (the start of a match).
bool jit_runs_escape(escape_class escape, bool in_assertion) noexcept {
  if (asserts_position(escape)) return !in_assertion;
  return matches_one_of_a_set(escape) || escape == escape_class::unbraced_property ||
         escape == escape_class::grapheme || escape == escape_class::any_newline;
}

bool is_assertion(group_kind group) noexcept {
  switch (group) {
    case group_kind::lookahead:
    case group_kind::negative_lookahead:
    case group_kind::lookbehind:
    case group_kind::negative_lookbehind:
      return true;
    case group_kind::capturing:
    case group_kind::named:
    case group_kind::non_capturing:
    case group_kind::option_group:
    case group_kind::atomic:
    case group_kind::branch_reset:
    case group_kind::condition:
      return false;
  }
  return false;
}

// The options the JIT was checked under; multi-line mode above all is not
// among them: there the JIT finds a start of line between the CR and the LF
// of a CR LF.
constexpr unsigned jit_checked_options = option_i | option_s | option_x | option_U;

// Whether every item of the pattern is one that PCRE 8.39's JIT is known to
// run as its interpreter does. The list is of what is allowed, not of what
// is known to go wrong, so that an item nobody checked stays off the JIT.
//
// Kept off: back references (the JIT disagrees on references inside their
// own group, (a|\1*)b), conditions (under possessive repeats),
// verbs and leading settings, callouts, \K and \G (the start of a match),
// \C, anchors and \b inside assertions ($ in a lookahead, a(?!$)b), and
// every option but i, s, x and U.
class jit_reading {
 public:
  bool safe() const noexcept { return safe_; }
  bool has_assertions() const noexcept { return has_assertions_; }

  // Takes the next item, the end included.
  void take(const pattern_item& item) noexcept {
    if (!safe_) return;
    if (item.kind == pattern_item_kind::character) return take_character();
    safe_ = allows(item);
  }

  // Takes a character item, or a run of them, which tells no more. Most
  // items are characters, which the JIT always runs: they only end a run of
  // repeats and fill the branch they stand in.
  void take_character() noexcept {
    repeating_group_ = false;
    previous_ = pattern_item_kind::character;
    branch_empty_ = false;
  }

 private:
  bool allows(const pattern_item& item) noexcept {
    if (item.kind == pattern_item_kind::quantifier) {
      if (repeating_group_ && item.quantifier == quantifier_kind::possessive) return false;
      repeating_group_ = previous_ == pattern_item_kind::group_close ||
                         (repeating_group_ && previous_ == pattern_item_kind::quantifier);
    } else {
      repeating_group_ = false;
    }
    previous_ = item.kind;
    const bool in_assertion = assertion_depth_ != 0;
    const bool ends_branch = item.kind == pattern_item_kind::alternation ||
                             item.kind == pattern_item_kind::group_close ||
                             item.kind == pattern_item_kind::end;
    has_empty_branch_ = has_empty_branch_ || (ends_branch && branch_empty_);
    has_atomic_or_possessive_ =
        has_atomic_or_possessive_ ||
        (item.kind == pattern_item_kind::group_open && item.group == group_kind::atomic) ||
        (item.kind == pattern_item_kind::quantifier &&
         item.quantifier == quantifier_kind::possessive);
    if (item.kind != pattern_item_kind::option_setting) {
      branch_empty_ = item.kind == pattern_item_kind::group_open ||
                      item.kind == pattern_item_kind::condition_open ||
                      item.kind == pattern_item_kind::alternation;
    }
    switch (item.kind) {
      case pattern_item_kind::end:
        // An empty branch ((a|), (?:|x), ()) with an atomic group or a
        // possessive repeat anywhere: the JIT was seen to fail matches the
        // interpreter finds, (?>(?:|)()|\p{L}) on B, (?|\x{2029}|){0,2}+\p{Xsp}\s
        // after a paragraph separator, and the combination is rare enough
        // to keep off as a whole.
        return !(has_empty_branch_ && has_atomic_or_possessive_);
      case pattern_item_kind::character_class:
        return !item.negated_class || is_safe_sole_negated_member(item.sole_member);
      case pattern_item_kind::character:
      case pattern_item_kind::any_character:
      case pattern_item_kind::alternation:
      case pattern_item_kind::quantifier:
        return true;
      case pattern_item_kind::escape:
        return jit_runs_escape(item.escape, in_assertion);
      case pattern_item_kind::start_of_line:
      case pattern_item_kind::end_of_line:
        return !in_assertion;
      case pattern_item_kind::group_open: {
        ++depth_;
        const bool assertion = is_assertion(item.group);
        has_assertions_ = has_assertions_ || assertion;
        if (assertion && assertion_depth_ == 0) assertion_depth_ = depth_;
        return item.group != group_kind::option_group || (item.options & ~jit_checked_options) == 0;
      }
      case pattern_item_kind::group_close:
        if (depth_ == assertion_depth_) assertion_depth_ = 0;
        if (depth_ > 0) --depth_;
        return true;
      case pattern_item_kind::option_setting:
        return (item.options & ~jit_checked_options) == 0;
      // Back references; and calls, ahead or back: the JIT was seen to fail
      // matches the interpreter finds for a call to a group holding a
      // repeat, (?1)x|(y*)A on A and (x*a)b|(?1) on a.
      case pattern_item_kind::reference:
      case pattern_item_kind::condition_open:
      case pattern_item_kind::callout:
      case pattern_item_kind::verb:
      case pattern_item_kind::unreadable:
        return false;
    }
    return false;
  }

  bool safe_ = true;
  bool has_assertions_ = false;
  // The nesting level, and the outermost open assertion's; 0 outside any.
  std::size_t depth_ = 0;
  std::size_t assertion_depth_ = 0;
  bool branch_empty_ = true;
  bool has_empty_branch_ = false;
  bool has_atomic_or_possessive_ = false;
  // A possessive repeat of a group, ((.)\b|[\w\s]\p{L}){2,}+ on aé and a
  // line end: the JIT fails a match the interpreter finds.
  bool repeating_group_ = false;
  pattern_item_kind previous_ = pattern_item_kind::end;
};

}  // namespace

pattern_facts read_pattern_facts(std::string_view pattern) noexcept {
  pattern_facts facts;
  jit_reading jit;
  bool changes_with_study = false;
  pattern_reader reader(pattern);
  for (bool more = true; more;) {
    // The facts learn from a run of plain characters what they learn from
    // any character.
    if (!reader.skip_plain_characters().empty()) jit.take_character();
    const pattern_item item = reader.next();
    jit.take(item);
    switch (item.kind) {
      case pattern_item_kind::escape:
        if (item.escape == escape_class::single_byte && !facts.single_byte_escape_at) {
          facts.single_byte_escape_at = item.offset;
        }
        break;
      case pattern_item_kind::reference:
        facts.calls_subroutines =
            facts.calls_subroutines || item.reference != reference_kind::back_reference;
        changes_with_study = true;
        break;
      case pattern_item_kind::verb:
        changes_with_study = changes_with_study || !item.setting;
        break;
      case pattern_item_kind::callout:
        changes_with_study = true;
        break;
      case pattern_item_kind::unreadable:
        // Past what the reading follows, any \C may be the escape. PCRE
        // refuses the pattern there, before it reads a call past it.
        if (!facts.single_byte_escape_at) {
          const std::size_t at = pattern.find("\\C", item.offset);
          if (at != std::string_view::npos) facts.single_byte_escape_at = at;
        }
        changes_with_study = true;
        more = false;
        break;
      case pattern_item_kind::end:
        more = false;
        break;
      case pattern_item_kind::character:
      case pattern_item_kind::any_character:
      case pattern_item_kind::character_class:
      case pattern_item_kind::start_of_line:
      case pattern_item_kind::end_of_line:
      case pattern_item_kind::alternation:
      case pattern_item_kind::quantifier:
      case pattern_item_kind::group_open:
      case pattern_item_kind::condition_open:
      case pattern_item_kind::group_close:
      case pattern_item_kind::option_setting:
        break;
    }
  }
  facts.jit_safe = jit.safe();
  facts.has_assertions = jit.has_assertions();
  facts.study_safe = !changes_with_study;
  facts.compile_stack = estimate_within(
      facts.calls_subroutines ? deep_compile_stack_bound : compile_stack_bound, pattern.size());
  facts.jit_compile_stack = estimate_within(deep_compile_stack_bound, pattern.size());
  return facts;
}

}  // namespace regex_ext
