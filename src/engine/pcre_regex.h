// The engine's owner of everything PCRE hands out for
// one pattern, its compiled code and, once the pattern has moved to the JIT,
// the JIT's code; each is released with its own PCRE function. Every pattern
// uses PCRE's built-in character tables, those of the C locale, so the
// host's locale changes no answer.
#pragma once

#include <pcre.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_settings.h"
#include "engine/jit_tier.h"
#include "engine/match_scratch.h"
#include "engine/pattern_types.h"
#include "engine/pcre_owners.h"
#include "prefilter/literal_prefilter.h"

namespace regex_ext {

class pcre_regex {
  struct made_here {};

 public:
  enum class option : int { caseless = PCRE_CASELESS };
  enum class match_state : int { not_empty = PCRE_NOTEMPTY };

  // Compiles utf8_pattern. A pattern that is empty, that the engine rejects,
  // or that holds \C (which can match part of a character and so lead PCRE
  // to step outside the subject) gives code that holds its failure, for
  // check_compiled to raise on every use. Throws std::bad_alloc, and
  // std::runtime_error when the caller's stack is too short to compile on
  // and no thread with more could be started.
  static std::shared_ptr<pcre_regex> compile(std::string utf8_pattern, pattern_option options);

  pcre_regex(made_here, std::string utf8_pattern, bool jit_when_reused) noexcept;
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

  // False only where the pattern cannot match the text: host bytes as
  // engine_utf8 takes them, or the engine's own. True until the pattern has
  // been matched twice, and for a text whose repair could outgrow what
  // matches() accepts, so that such a text still meets its error there.
  bool may_match(std::string_view text) const noexcept;

  // The match tests whose answer came from the JIT's code: for tests and
  // campaigns, which must know that the JIT answered, not that it may.
  unsigned long jit_answers() const noexcept { return tier_.answers(); }

  // The text the code was compiled from.
  std::string_view pattern() const noexcept { return pattern_; }

  // Heap and JIT bytes the pattern holds: itself with its shared owner, its
  // text, its code, its literal condition, its JIT code.
  std::size_t size_in_bytes() const noexcept { return size_in_bytes_; }

  // A running total the code adds its growth to (the JIT code it gains),
  // for a cache that holds it; nullptr for none.
  void report_growth_to(std::size_t* total) noexcept { growth_total_ = total; }

  // Whether a host that was handed a pattern over this code kept it from row
  // to row, as SQLite keeps a constant argument's auxiliary data: the latest
  // such pattern answered more than one match test.
  bool host_kept_it() const noexcept { return host_kept_it_; }
  void record_host_reuse(bool kept) noexcept { host_kept_it_ = kept; }

 private:
  void compile_code(int compile_options);
  // Moves the code to the JIT where it can serve it, counting its growth.
  void start_jit();
  // Counts bytes the pattern came to hold, and reports them to the total.
  void grow_by(std::size_t bytes) noexcept;
  // pcre_exec's code from the interpreter, its frames within the budget.
  int run_interpreter(match_scratch& scratch, std::string_view subject);

  static constexpr int exec_options = static_cast<int>(match_state::not_empty) | PCRE_NO_UTF8_CHECK;
  static_assert(exec_options == engine_settings::exec_options);

  const std::string pattern_;
  pcre_code_owner code_;
  std::string failure_;  // the message of a pattern that did not compile
  // Rules out subjects the pattern cannot match before either engine runs.
  literal_prefilter prefilter_;
  jit_tier tier_;
  // The capture vector's size: 300 ints, or more for a pattern that refers
  // back to a group past that room (\100 and up), which PCRE would otherwise
  // match with a vector of its own that it leaves partly unset.
  std::size_t vector_size_ = engine_settings::capture_vector_size;
  // The pattern's groups' entries of the capture vector, the whole match's
  // included: PCRE's interpreter reads an entry it has not written in some
  // patterns (a reference to a group set inside a failed assertion), so they
  // are reset before each run, and no answer depends on an earlier row's.
  std::size_t capture_entries_in_use_ = 0;
  std::size_t size_in_bytes_;
  std::size_t* growth_total_ = nullptr;
  bool host_kept_it_ = true;
};

}  // namespace regex_ext
