// A case-insensitive Perl-compatible pattern over PCRE's 8-bit API: made
// uncompiled from internal text, compiled at its first match test, answering
// whether a subject holds a non-empty match.
//
// A compiled_pattern is not safe for concurrent use (a match test writes the
// stored subject and the capture vector); distinct objects may be used on
// different threads at once.
#pragma once

#include <pcre.h>

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/jit_policy.h"
#include "pattern/literal_prefilter.h"
#include "text/utf8_text.h"

namespace regex_ext {

// A pattern that is missing or that the engine rejects. Its message is UTF-8.
class regex_error : public std::exception {
 public:
  explicit regex_error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The options a pattern is made with, as a set of flags.
enum class pattern_option : unsigned {
  none = 0,
  ignore_case = 1u << 0,
  // Once the pattern has answered a number of match tests, it is compiled to
  // machine code with PCRE's JIT, which answers the same much faster.
  jit_when_reused = 1u << 1,
};
constexpr pattern_option operator|(pattern_option a, pattern_option b) noexcept {
  return static_cast<pattern_option>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(pattern_option set, pattern_option flag) noexcept {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Owns everything PCRE hands out for one pattern: its compiled code and, once
// the pattern has moved to the JIT, the JIT's code and stack; each is released
// with its own PCRE function. Every pattern uses PCRE's built-in character
// tables, those of the C locale, so the host's locale changes no answer.
class pcre_regex {
 public:
  enum class option : int { caseless = PCRE_CASELESS };
  enum class match_state : int { not_empty = PCRE_NOTEMPTY };

  // Compiles nothing.
  pcre_regex(std::string utf8_pattern, int extra_compile_options, bool jit_when_reused);
  pcre_regex(const pcre_regex&) = delete;
  pcre_regex& operator=(const pcre_regex&) = delete;

  // Throws regex_error for an empty or rejected pattern, and for one that
  // holds \C, which can match part of a character and so lead PCRE to step
  // outside the subject; leaves the object uncompiled, so that a later call
  // fails the same way.
  void compile();

  // Matches the compiled pattern against a subject that is well-formed UTF-8
  // without zero bytes, which the engine then need not check again.
  // Run-time limits (the match limit, the stack-sized recursion limit) answer
  // false; a subject too long for the engine throws std::length_error and
  // exhausted memory std::bad_alloc.
  bool matches(std::string_view well_formed_subject);

  // False only where the pattern cannot match the text: host bytes as
  // engine_utf8 takes them, or the engine's own. True until the pattern has
  // been matched twice, and for a text whose repair could outgrow what
  // matches() accepts, so that such a text still meets its error there.
  bool may_match(std::string_view text) const noexcept;

 private:
  struct pcre_free_deleter {
    void operator()(const void* block) const noexcept;
  };
  struct study_deleter {
    void operator()(pcre_extra* study) const noexcept { pcre_free_study(study); }
  };
  struct jit_stack_deleter {
    void operator()(pcre_jit_stack* stack) const noexcept { pcre_jit_stack_free(stack); }
  };

  // Compiles the pattern to machine code where the JIT can serve it.
  void start_jit();
  // pcre_exec's code from the JIT.
  int run_jit(std::string_view subject);
  // Whether the JIT's code stands as the answer: not where it stopped at a
  // limit of its own, nor for a result that PCRE_NOTEMPTY makes impossible.
  bool jit_answer_stands(int rc) const noexcept;
  // pcre_exec's code from the interpreter, its recursion sized for the stack.
  int run_interpreter(std::string_view subject);

  // Every subject the engine sees is checked or repaired UTF-8 already.
  static constexpr int exec_options = static_cast<int>(match_state::not_empty) | PCRE_NO_UTF8_CHECK;

  std::unique_ptr<pcre, pcre_free_deleter> code_;
  std::unique_ptr<pcre_extra, study_deleter> jit_;
  std::unique_ptr<pcre_jit_stack, jit_stack_deleter> jit_stack_;
  jit_policy jit_policy_;
  // Match tests left on the interpreter before the JIT is tried; 0: never.
  unsigned tests_before_jit_;
  std::string pattern_;
  int compile_options_;
  // Rules out subjects the pattern cannot match before either engine runs.
  literal_prefilter prefilter_;
  // The pattern's groups' entries of the capture vector, the whole match's
  // included: PCRE's interpreter reads an entry it has not written in some
  // patterns (a reference to a group set inside a failed assertion), so they
  // are reset before each run, and no answer depends on an earlier row's.
  std::size_t capture_entries_in_use_ = 0;
  std::array<int, 300> capture_vector_{};  // otherwise written by PCRE, never read
  // For a pattern that refers back to a group past the vector's room (\100
  // and up): PCRE would match it with a vector of its own, which it leaves
  // partly unset, so the pattern gets one that is large enough.
  std::vector<int> wide_capture_vector_;
  int* vector_ = capture_vector_.data();
  int vector_size_ = static_cast<int>(capture_vector_.size());
};

class compiled_pattern {
 public:
  // Makes an uncompiled pattern; an empty or faulty pattern raises nothing
  // here. Throws only std::bad_alloc.
  static std::unique_ptr<compiled_pattern> create(std::u16string_view pattern,
                                                  pattern_option options);

  // The same for a pattern already in the form the engine reads, as
  // engine_utf8 gives it: the same object create(utf8_to_text(p)) makes.
  static std::unique_ptr<compiled_pattern> create_from_utf8(std::string_view engine_pattern,
                                                            pattern_option options);

  // True when the pattern matches a non-empty part of the subject. Compiles
  // first when not yet compiled; throws regex_error when the pattern is empty
  // or does not compile, and std::bad_alloc when memory runs out.
  bool is_match(std::u16string_view subject);

  // The same answer as is_match(utf8_to_text(host_text)) for a host text as
  // engine_utf8 takes it (null, or host_length bytes and a zero byte): an
  // empty subject answers false without compiling. Well-formed text is
  // matched in place, with no copy.
  bool is_match_host_text(const char* host_text, std::size_t host_length);

 private:
  compiled_pattern(std::string utf8_pattern, pattern_option options);

  pcre_regex regex_;
  // The UTF-8 the engine read at the latest match test, when it had to be
  // made; its capacity is reused from row to row.
  std::string subject_;
};

}  // namespace regex_ext
