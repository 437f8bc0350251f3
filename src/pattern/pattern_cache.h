// A connection's patterns that come without auxiliary data (from a column,
// an expression, or the first row of a statement): their compiled code kept
// by the exact bytes the engine reads, so that a pattern seen again is not
// compiled again. Patterns that do not compile are kept too, with their
// failure. When full, the cache admits a new pattern only if it was used
// lately more often than the least recently used entry it would evict
// (which then goes): patterns used once do not flush those reused, and a
// cycle of more patterns than fit keeps hitting on the share that stays,
// where evicting on every miss would hit never.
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
#include "pattern/use_sketch.h"

namespace regex_ext {

class pattern_cache {
 public:
  // At most this many bytes held for the patterns, whatever their number:
  // each entry's text, code, literal condition and JIT code as the pattern
  // counts them, its list and index nodes, and the index's buckets.
  static constexpr std::size_t most_bytes = 8 * 1024 * 1024;

  // Patterns compiled with options (ignore_case, jit_when_reused). Allocates
  // nothing beyond itself.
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
  struct entry {
    std::shared_ptr<pcre_regex> code;
    std::size_t hash;  // of the pattern's text, for the use sketch
  };
  // Most recently used first.
  using entry_list = std::list<entry>;

  // The entry for the text the engine reads, made most recent; end() if none.
  entry_list::iterator find(std::string_view engine_pattern) noexcept;
  // The code for a host text, made and added when missing; most recent from
  // now on.
  const std::shared_ptr<pcre_regex>& code_for(const char* host_text, std::size_t host_length);
  // The code kept for the text the engine reads, an entry or the passing
  // pattern, its use recorded; nullptr if none.
  const std::shared_ptr<pcre_regex>* known_code(std::string_view engine_pattern);
  // The passing pattern, or where it is worth its room, the entry it now
  // becomes.
  const std::shared_ptr<pcre_regex>& passing_or_admitted();
  // Bytes held: the entries' own and their nodes', the index's buckets and
  // the use sketch.
  std::size_t held_bytes() const noexcept;
  // Least recent first.
  void evict_while_over(std::size_t bytes) noexcept;
  void evict(entry_list::iterator at) noexcept;

  pattern_option options_;
  entry_list order_;
  // Keyed by views of the entries' own pattern text.
  std::unordered_map<std::string_view, entry_list::iterator> index_;
  // The entries' bytes with their nodes'.
  std::size_t bytes_ = 0;
  use_sketch uses_;
  // The latest pattern not admitted (or over a quarter of most_bytes, which
  // never is), outside the count: found again on the next rows, so that a
  // pattern that comes on a run of rows is compiled once for them.
  std::shared_ptr<pcre_regex> passing_;
  std::size_t passing_hash_ = 0;
  // Whether the cache was ever full.
  bool has_evicted_ = false;
  std::string repaired_pattern_;
  match_scratch scratch_;
  // Uses of patterns whose host did not keep them, since one was last offered
  // as reusable: the host's mind may have changed (a pattern once taken from
  // a column may be a constant now).
  unsigned long uses_since_offer_ = 0;
};

}  // namespace regex_ext
