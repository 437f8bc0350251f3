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
#include <memory>
#include <string>
#include <string_view>

#include "engine/match_scratch.h"
#include "engine/pattern_types.h"

namespace regex_ext {

// The compiled code of one pattern, the engine's.
class pcre_regex;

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
  // What a match writes, made at the first match test. Throws only
  // std::bad_alloc.
  match_scratch& scratch();

  // Kept until the first match test compiles it.
  std::string pattern_;
  pattern_option options_;
  std::shared_ptr<pcre_regex> code_;
  // Over 4 KiB, and only once matched: most patterns a cache offers the
  // host for a row of a column are freed without a match test.
  std::unique_ptr<match_scratch> scratch_;
};

}  // namespace regex_ext
