// A case-insensitive Perl-compatible pattern: made uncompiled from internal
// text, compiled at its first match test, answering whether a subject holds
// a non-empty match.
//
// A pattern's compiled code is immutable once made but for the JIT code it
// gains once reused, and may be shared by several compiled_patterns and a
// pattern_cache, all on one connection; what a match writes (the capture
// vector, the repaired subject, the JIT's stack, the interpreter's first
// frames) is a match_scratch of the
// user's own. Neither is safe for concurrent use; distinct ones may be used
// on different threads at once.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/match_frames.h"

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

// The compiled code of one pattern, private to this module.
class pcre_regex;

// What one match writes, reused from match to match: it allocates once, at
// its first match, and then only for a pattern that needs a larger vector,
// where the JIT first runs, or for an ill-formed subject whose repair needs
// more room than it has (a repair over 64 KiB is given back after its match).
class match_scratch {
 public:
  match_scratch() noexcept;
  ~match_scratch();
  match_scratch(const match_scratch&) = delete;
  match_scratch& operator=(const match_scratch&) = delete;

  // The bytes the engine reads for a host text (null, or host_length bytes
  // and a zero byte), repaired into this scratch where ill-formed.
  std::string_view engine_subject(const char* host_text, std::size_t host_length);

 private:
  friend class pcre_regex;
  struct jit_stack_release {
    void operator()(void* stack) const noexcept;
  };
  std::vector<int> captures_;
  std::string repaired_subject_;
  std::unique_ptr<void, jit_stack_release> jit_stack_;
  match_frame_block first_frames_;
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

  // A pattern over code compiled already, which it shares, for a cache that
  // has just run a match test on that code. Throws only std::bad_alloc.
  static std::unique_ptr<compiled_pattern> sharing(std::shared_ptr<pcre_regex> code);

  ~compiled_pattern();
  compiled_pattern(const compiled_pattern&) = delete;
  compiled_pattern& operator=(const compiled_pattern&) = delete;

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
  compiled_pattern(std::string utf8_pattern, pattern_option options,
                   std::shared_ptr<pcre_regex> code) noexcept;
  // The code, compiled at the first call; throws regex_error for a pattern
  // that does not compile.
  pcre_regex& compiled_code();

  // Kept until the first match test compiles it.
  std::string pattern_;
  pattern_option options_;
  std::shared_ptr<pcre_regex> code_;
  match_scratch scratch_;
  // Match tests answered; a cache learns from it whether the host kept the
  // pattern from row to row.
  unsigned long tests_ = 0;
};

}  // namespace regex_ext
