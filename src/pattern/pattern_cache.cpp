#include "pattern/pattern_cache.h"

#include "engine/pcre_regex.h"
#include "pattern/row_path.h"
#include "platform/heap_blocks.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

// A pattern the host did not keep is offered again after this many uses of
// such patterns: two allocations and two frees in so many rows for patterns
// that come from a column, and auxiliary data again within so many rows for
// one that has become constant (which until then costs it a look-up here a
// row: docs/internals.md, "Measured figures").
constexpr unsigned long uses_between_offers = 1024;

// An entry's list node (two links and the owner) and index node (a link,
// the key, the list position and the key's hash), as the heap holds them.
constexpr std::size_t node_bytes = heap_block_bytes(2 * sizeof(void*) + 2 * sizeof(void*)) +
                                   heap_block_bytes(sizeof(void*) + sizeof(std::string_view) +
                                                    sizeof(void*) + sizeof(std::size_t));

}  // namespace

pattern_cache::pattern_cache(pattern_option options) noexcept : options_(options) {}

pattern_cache::~pattern_cache() { evict_while_over(0); }

pattern_cache::entry_list::iterator pattern_cache::find(std::string_view engine_pattern) noexcept {
  // Rows often bring the pattern of the row before (a join with the rules
  // outside): the most recent entry is tried before the index.
  if (!order_.empty() && order_.front()->pattern() == engine_pattern) return order_.begin();
  const auto found = index_.find(engine_pattern);
  if (found == index_.end()) return order_.end();
  order_.splice(order_.begin(), order_, found->second);
  return order_.begin();
}

const std::shared_ptr<pcre_regex>& pattern_cache::code_for(const char* host_text,
                                                           std::size_t host_length) {
  // Every key is text the engine reads: well-formed UTF-8 without a zero
  // byte. Host bytes equal to a key are therefore that text already, and
  // the pattern needs no scan; only a pattern not found so is read as the
  // engine reads it, and looked up again where that changed it.
  const std::string_view host_bytes(host_text == nullptr ? "" : host_text, host_length);
  if (const auto found = find(host_bytes); found != order_.end()) return *found;
  // The code made here keeps a copy of its text.
  const large_scratch_release release(repaired_pattern_);
  const std::string_view engine_pattern = engine_utf8(host_text, host_length, repaired_pattern_);
  if (engine_pattern != host_bytes) {
    if (const auto found = find(engine_pattern); found != order_.end()) return *found;
  }
  if (oversized_ && oversized_->pattern() == engine_pattern) return oversized_;
  std::shared_ptr<pcre_regex> code = pcre_regex::compile(std::string(engine_pattern), options_);
  // A pattern too big to share the cache with others (a long text, say,
  // most of it comments) is kept alone, so that it neither empties the
  // cache nor is compiled again on every row.
  if (code->size_in_bytes() > most_bytes / 4) {
    oversized_ = std::move(code);
    return oversized_;
  }
  // Room first, so that the new entry is never the one evicted; a growing
  // index may take the cache a bucket array past its bytes until the next
  // pattern's room is made.
  evict_while_over(most_bytes - std::min(most_bytes, code->size_in_bytes() + node_bytes));
  order_.push_front(std::move(code));
  try {
    index_.emplace(order_.front()->pattern(), order_.begin());
  } catch (...) {
    order_.pop_front();
    throw;
  }
  pcre_regex& added = *order_.front();
  bytes_ += added.size_in_bytes() + node_bytes;
  added.report_growth_to(&bytes_);
  return order_.front();
}

std::size_t pattern_cache::held_bytes() const noexcept {
  return bytes_ + heap_block_bytes(index_.bucket_count() * sizeof(void*));
}

void pattern_cache::evict_while_over(std::size_t bytes) noexcept {
  while (!order_.empty() && held_bytes() > bytes) {
    pcre_regex& oldest = *order_.back();
    oldest.report_growth_to(nullptr);
    bytes_ -= oldest.size_in_bytes() + node_bytes;
    index_.erase(oldest.pattern());
    // Patterns handed to hosts over this code keep it alive.
    order_.pop_back();
  }
}

bool pattern_cache::is_match_host_text(const char* pattern, std::size_t pattern_length,
                                       const char* subject, std::size_t subject_length,
                                       std::unique_ptr<compiled_pattern>& reusable) {
  if (is_empty_host_text(subject, subject_length)) return false;
  const std::shared_ptr<pcre_regex>& code = code_for(pattern, pattern_length);
  code->check_compiled();
  // The offered pattern has its own scratch, which it makes at its second
  // match test, should the host keep it; this test runs on the cache's.
  if (code->host_kept_it() || ++uses_since_offer_ % uses_between_offers == 0) {
    reusable = compiled_pattern::sharing(code);
  }
  const bool answer = match_host_text(*code, scratch_, subject, subject_length);
  // A JIT code the match made may take the cache past its bytes; no entry
  // holds a quarter of them, so the one just used stays.
  if (held_bytes() > most_bytes) evict_while_over(most_bytes);
  return answer;
}

}  // namespace regex_ext
