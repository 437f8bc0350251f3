// The engine's owner of everything PCRE hands out for
// one pattern, its compiled code and, once the pattern has moved to the JIT,
// the JIT's code; each is released with its own PCRE function. Every pattern
// uses PCRE's built-in character tables, those of the C locale, so the
// host's locale changes no answer.
#pragma once

#include <pcre.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_settings.h"
#include "engine/jit_tier.h"
#include "engine/match_scratch.h"
#include "engine/pattern_types.h"
#include "engine/pcre_owners.h"
#include "prefilter/literal_prefilter.h"
#include "reading/pattern_facts.h"

namespace regex_ext {

// Whether pcre_study's start-up data for the interpreter would find matches
// PCRE alone does not. After a start at the CR of a CR LF fails, PCRE's
// interpreter steps over the LF too (any newline counts), unless the
// pattern names CR or LF itself; a map of first bytes that holds LF but not
// CR skips the CR and starts at the LF ([\x00-\x0b] matches CR LF with it,
// not without). Such a pattern goes unstudied.
bool start_up_starts_inside_crlf(const pcre* code, const pcre_extra* start_up) noexcept;

class pcre_regex {
  struct made_here {};

 public:
  enum class option : int { caseless = PCRE_CASELESS };
  enum class match_state : int { not_empty = PCRE_NOTEMPTY };

  // Compiles utf8_pattern, which must be well-formed UTF-8 as engine_utf8
  // and text_to_utf8 give it (the engine reads it up to a zero byte). A
  // pattern that is empty, that the engine rejects, or that holds \C (which
  // can match part of a character and so lead PCRE to step outside the
  // subject) gives code that holds its failure, for check_compiled to raise
  // on every use. Throws std::bad_alloc, and
  // std::runtime_error when the caller's stack is too short to compile on
  // and no thread with more could be started.
  static std::shared_ptr<pcre_regex> compile(std::string_view utf8_pattern, pattern_option options);

  // The code of length bytes of text, which stay where text points, and a
  // zero byte after them.
  pcre_regex(made_here, const char* const& text, std::size_t length, bool jit_when_reused) noexcept;
  pcre_regex(const pcre_regex&) = delete;
  pcre_regex& operator=(const pcre_regex&) = delete;

  // Throws the regex_error of a pattern that did not compile.
  void check_compiled() const;

  // Matches the compiled pattern against a subject that is well-formed UTF-8
  // without zero bytes, which the engine then need not check again.
  // Run-time limits (the match limit, the recursion limit of the frame
  // budget)
  // answer false; a subject too long for the engine throws std::length_error
  // and exhausted memory std::bad_alloc. Counts the match test towards the
  // JIT, whoever runs it. The code must have compiled.
  bool matches(match_scratch& scratch, std::string_view well_formed_subject);

  // What the pattern's literal condition tells of the text (host bytes as
  // engine_utf8 takes them, or the engine's own) before matches(): that the
  // pattern cannot match it, that it certainly does, which matches() would
  // answer too, or unknown. Unknown until the pattern has been matched
  // twice (not at all, or once, where it was given its condition), and for
  // a text whose repair could outgrow what matches() accepts, so that such
  // a text still meets its error there.
  literal_answer answer_from_literals(std::string_view text) const noexcept;

  // Gives the code the literal condition of its pattern, read before the
  // compile, so that it is not read again at the third test: it serves from
  // the first test, or from the second where it let the first test's subject
  // through already. Counted in size_in_bytes(). Only before the first
  // match test.
  void take_literal_condition(literal_condition condition,
                              bool first_subject_let_through) noexcept {
    size_in_bytes_ +=
        prefilter_.take_read_condition(std::move(condition), first_subject_let_through);
  }

  // The text the code was compiled from.
  std::string_view pattern() const noexcept { return pattern_; }

  // Heap and JIT bytes the pattern holds: itself with its shared owner, its
  // text, its code and study data, its literal condition, its JIT code. It
  // grows in match tests, as the literal condition and the JIT code come.
  std::size_t size_in_bytes() const noexcept { return size_in_bytes_; }

  // Counts a match test by a holder that shares the code (a
  // compiled_pattern counts each of its tests); uses() is the count. A
  // holder that does not count, and kept the count it last saw, learns from
  // it whether others have used the code since.
  void count_use() noexcept { ++uses_; }
  unsigned long uses() const noexcept { return uses_; }

  // While held, the code does not move to the JIT at the test that would
  // move it, and tries again at the next: for a holder short of room for
  // the JIT's code. A run-time limit still moves it at once.
  void hold_jit(bool held) noexcept { jit_held_ = held; }
  // Whether the next match test would move the code to the JIT.
  bool moves_to_jit_at_next_test() const noexcept { return tier_.moves_at_next_test(); }
  // Whether the JIT runs the code because it was used so often, not because
  // the interpreter stopped at a limit: machine code that a holder short of
  // room may take back by letting the code go, for code made anew starts on
  // the interpreter, and at the same limit would move at once again.
  bool on_jit_for_its_uses() const noexcept { return tier_.serves_for_uses(); }

 private:
  void compile_code(int compile_options);
  // Moves the code to the JIT where it can serve it, counting its growth.
  void start_jit();
  // pcre_exec's code from the interpreter, its frames within the budget.
  int run_interpreter(match_scratch& scratch, std::string_view subject);

  static constexpr int exec_options = static_cast<int>(match_state::not_empty) | PCRE_NO_UTF8_CHECK;
  static_assert(exec_options == engine_settings::exec_options);
  // What PCRE 8's study data for the interpreter takes (PCRE_INFO_STUDYSIZE):
  // two 32-bit words, 32 bytes of first-character bits, the least length.
  static constexpr std::size_t start_up_most = 44;

  const std::string_view pattern_;  // in the object's own block
  // Beside the code, which every test reads too.
  unsigned long uses_ = 0;
  pcre_code_owner code_;
  jit_tier tier_;
  // Rules out subjects the pattern cannot match before either engine runs.
  literal_prefilter prefilter_;
  // The message of a pattern that did not compile; only such a pattern
  // holds one.
  std::unique_ptr<const std::string> failure_;
  std::size_t size_in_bytes_;
  // The capture vector's size: 300 ints, or more for a pattern that refers
  // back to a group past that room (\100 and up), which PCRE would otherwise
  // match with a vector of its own that it leaves partly unset. PCRE numbers
  // at most 65,535 groups.
  std::uint32_t vector_size_ = engine_settings::capture_vector_size;
  // The pattern's groups' entries of the capture vector, the whole match's
  // included: PCRE's interpreter reads an entry it has not written in some
  // patterns (a reference to a group set inside a failed assertion), so they
  // are reset before each run, and no answer depends on an earlier row's.
  std::uint32_t capture_entries_in_use_ = 0;
  // PCRE's start-up optimisations for the interpreter (the first characters
  // a match may start with, its least length), from the first match test
  // on, where the facts show they leave every answer as it is: the data
  // pcre_study made, copied out of its block, which is freed; pcre_exec
  // reads them through a pcre_extra made for each run. None elsewhere, or
  // where the study found nothing to use.
  alignas(4) unsigned char start_up_[start_up_most];
  bool has_start_up_ = false;
  bool jit_held_ = false;
  // Compiled caseless, as the literal condition's certain matches take it.
  bool caseless_ = false;
};

}  // namespace regex_ext
