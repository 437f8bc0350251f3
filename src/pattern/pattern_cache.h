// A connection's patterns that come without auxiliary data (from a column,
// an expression, or the first row of a statement): their compiled code kept
// by the exact bytes the engine reads, least recently used out first, so
// that a pattern seen again is not compiled again. Patterns that do not
// compile are kept too, with their failure.
//
// Used on one connection only, whose calls never run at the same time; not
// safe for concurrent use.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pattern/compiled_pattern.h"

namespace regex_ext {

class pattern_cache {
 public:
  // At most this many bytes held for the patterns, whatever their number:
  // each entry's text, code, literal condition and JIT code as the pattern
  // counts them, its list and index nodes, and the index's buckets.
  static constexpr std::size_t most_bytes = 8 * 1024 * 1024;

  // Patterns compiled with options (ignore_case, jit_when_reused). Allocates
  // nothing.
  explicit pattern_cache(pattern_option options) noexcept;
  ~pattern_cache();
  pattern_cache(const pattern_cache&) = delete;
  pattern_cache& operator=(const pattern_cache&) = delete;

  // The answer compiled_pattern::is_match_host_text gives for a pattern made
  // from the host text pattern (null, or pattern_length bytes and a zero
  // byte, as engine_utf8 takes it): false for an empty subject, without
  // compiling; regex_error for a missing or faulty pattern. Where the host kept the
  // pattern's earlier compiled_patterns from row to row, also makes in
  // reusable one over the same code, for the caller to hand to the host.
  bool is_match_host_text(const char* pattern, std::size_t pattern_length, const char* subject,
                          std::size_t subject_length, std::unique_ptr<compiled_pattern>& reusable);

 private:
  // Most recently used first.
  using entry_list = std::list<std::shared_ptr<pcre_regex>>;

  // The entry for the text the engine reads, made most recent; end() if none.
  entry_list::iterator find(std::string_view engine_pattern) noexcept;
  // The code for a host text, made and added when missing; most recent from
  // now on.
  const std::shared_ptr<pcre_regex>& code_for(const char* host_text, std::size_t host_length);
  // Bytes held: the entries' own and their nodes', and the index's buckets.
  std::size_t held_bytes() const noexcept;
  void evict_while_over(std::size_t bytes) noexcept;

  pattern_option options_;
  entry_list order_;
  // Keyed by views of the entries' own pattern text.
  std::unordered_map<std::string_view, entry_list::iterator> index_;
  // The entries' bytes with their nodes'.
  std::size_t bytes_ = 0;
  // The latest pattern over a quarter of most_bytes, outside the count.
  std::shared_ptr<pcre_regex> oversized_;
  std::string repaired_pattern_;
  match_scratch scratch_;
  // Uses of patterns whose host did not keep them, since one was last offered
  // as reusable: the host's mind may have changed (a pattern once taken from
  // a column may be a constant now).
  unsigned long uses_since_offer_ = 0;
};

}  // namespace regex_ext
