// A connection's patterns that come without auxiliary data (from a column,
// an expression, or the first row of a statement): their compiled code kept
// by the exact bytes the engine reads, so that a pattern seen again is not
// compiled again. Patterns that do not compile are kept too, with their
// failure. When full, the cache admits a new pattern only if it was used
// lately more often than the least recently used entry it would evict
// (which then goes): patterns used once do not flush those reused, and a
// cycle of more patterns than fit keeps hitting on the share that stays,
// where evicting on every miss would hit never. A pattern that comes on a
// run of rows in a row is weighed by its uses up to the run's first row:
// weighed by the whole run, each rule of such a cycle would outweigh the
// next one, whose run has yet to come, and evict it. An entry the use
// sketch has not seen for its whole sample counts as unused, so that the
// rules of a statement that ended give way to those of the next.
//
// JIT code takes the room of some ten small entries. While the cache is
// short of room (it keeps refusing patterns used more than once), an entry
// moves to the JIT only where it is used lately far more than the patterns
// refused, and an entry on the JIT that is not, found again, is
// compiled anew on the interpreter and takes its room back: rules whose
// machine code was made while they all fit give that room to a larger table.
//
// A pattern that a miss would compile for its one row alone (new lately,
// or refused room by a full cache) is not compiled where it certainly
// compiles and its literal condition rules the row's subject out, or finds
// it certain to match: the row answers as the code's prefilter would, and
// the use is recorded, so that the pattern met again is compiled and
// admitted as any other. The latest such pattern keeps its condition for
// the rows that bring it next.
//
// Used on one connection only, whose calls never run at the same time; not
// safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/compiled_pattern.h"
#include "pattern/text_index.h"
#include "pattern/use_sketch.h"
#include "prefilter/literal_prefilter.h"

namespace regex_ext {

class pattern_cache {
 public:
  // At most this many bytes held for the patterns, whatever their number:
  // each entry's text, code, literal condition and JIT code as the pattern
  // counts them, the entries' slots, the index and the use sketch.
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
  // A pattern the cache holds, and what the cache knows of it.
  struct entry {
    std::shared_ptr<pcre_regex> code;
    std::uint32_t hash = 0;  // of the pattern's text: the index's key, and the sketch's
    // What the cache counts for the code in its bytes: the code's size when
    // last counted, which its match tests may have grown since. 0 for a
    // pattern outside the count. An entry admitted holds at most a quarter
    // of the cache's bytes and grows by its literal condition and by JIT
    // code of at most engine_settings::jit_code_most: far below 4 GiB.
    std::uint32_t counted_bytes = 0;
    // The low 32 bits of the code's uses() at the latest sighting: more uses
    // at the next were tests elsewhere, by a pattern offered over it that
    // the host kept (only 2^32 uses between two sightings pass for none).
    std::uint32_t uses_seen = 0;
    // The slots of the entries used just after and just before this one;
    // a free slot's older is the next free slot.
    std::uint32_t newer = text_index::none;
    std::uint32_t older = text_index::none;
    // Whether the host kept the latest pattern offered over the code from
    // row to row, as SQLite keeps a constant argument's auxiliary data; as
    // learned at the latest sighting, and assumed for a pattern new here.
    bool host_keeps_it = true;
    // When the sketch last recorded a use: an entry idle for longer than
    // its sample weighs nothing against a new pattern, whatever uses of
    // long ago its counters still hold.
    use_sketch::tick last_seen = 0;
  };

  // What holds the code for a host text, compiled and placed when missing;
  // nullptr where the missing pattern's condition answers for the subject
  // without code, with that answer in answer.
  entry* code_for(const char* host_text, std::size_t host_length, std::string_view subject,
                  bool& answer);
  // What the literal condition of a missing pattern, its use recorded, told
  // of this subject before any code: that it needs none (the cache would
  // compile it for this row alone, it certainly compiles, and its condition
  // rules the subject out, or finds it certain to match), that the
  // condition let the subject through, or nothing, where the condition was
  // not asked.
  enum class uncompiled_answer : unsigned char { ruled_out, certain_match, let_through, not_asked };
  uncompiled_answer answer_uncompiled(std::string_view engine_pattern, std::uint32_t hash,
                                      std::string_view subject);
  // Whether a pattern weighed by so many of its uses lately outweighs the
  // least recent entry, whose room a full cache would give it; a refusal of
  // a pattern used more than once lately (all its uses) is remembered.
  bool outweighs_least_recent(unsigned weighed_uses, unsigned uses) noexcept;
  // Whether the entry's JIT code would take room better left to others: the
  // cache is short of room (it refused patterns used more than once, many
  // times lately), and the entry was used lately less than jit_worth times
  // as often as the most used pattern it refused lately.
  bool jit_code_crowds_out_others(const entry& candidate) const noexcept;
  // The least recent entry's uses lately: none where the sketch has not
  // seen it for a whole sample. There must be an entry.
  unsigned least_recent_uses() const noexcept;
  // What holds the code for the text the engine reads, whose hash is given,
  // once seen again: an entry (now the most recent) or a slot; nullptr if
  // none, or where the entry's JIT code crowds out others: the entry is
  // then evicted, and the pattern is to be compiled anew.
  entry* known(std::string_view engine_pattern, std::uint32_t hash);
  // A known pattern seen again: its use recorded, and what its uses since
  // the last sighting tell of the host.
  entry& seen_again(entry& known) noexcept;
  // A use of the entry's pattern, in the sketch and in the entry's tick.
  void record_use(entry& used) noexcept;
  // A use of a pattern the cache does not hold, just recorded: counted in
  // the run of rows that bring it one after another.
  void count_in_run(std::uint32_t hash) noexcept;
  // Of the uses lately of the latest run's pattern, those up to the run's
  // first row: what a full cache weighs the pattern by, so that rules that
  // come alike in a cycle longer than the cache, each on a few rows in a
  // row, do not evict one another in turn, each outweighing the next by the
  // rows of its run that the next has yet to come to.
  unsigned uses_before_run(unsigned uses) const noexcept;
  // The passing pattern, or where it is worth its room, the entry it now
  // becomes.
  entry& passing_or_admitted();
  // Counts what an entry's code grew by in a match test, and evicts least
  // recent entries while the cache holds more than its bytes.
  void recount(entry& counted) noexcept;
  // Bytes held: the entries' code as counted, the slots and the index as
  // allocated, the use sketch.
  std::size_t held_bytes() const noexcept;
  // Whether the entry, about to move to the JIT, has room for its code:
  // room the cache has, or makes by evicting entries used lately less.
  bool make_room_for_jit(const entry& moving) noexcept;
  // Least recent first.
  void evict_while_over(std::size_t bytes) noexcept;
  void evict(std::uint32_t slot) noexcept;
  // A slot for a new entry: a free one, else one more, the slots and the
  // index grown where they are full. Throws std::bad_alloc, with every entry
  // still in place.
  std::uint32_t free_slot();
  // The slots' capacity once grown (by half again, or near the brim by what
  // the room left would fill), and the bytes the slots and the index grow
  // by for the next new entry: none while a slot is free.
  std::size_t grown_slot_count() const noexcept;
  std::size_t growth_for_next_slot() const noexcept;
  // Whether an entry of size bytes fits, with what the slots and the index
  // grow by for it.
  bool fits_with_its_slot(std::size_t size) const noexcept;
  // Where fewer than half the slots hold an entry (the entries admitted
  // small grew, by their literal conditions, and evicted others), moves the
  // entries into slots and an index sized for them, giving the rest of the
  // room back to entries. Called only where no reference to a slot is held.
  void compact_slots() noexcept;
  void unlink(std::uint32_t slot) noexcept;
  void make_newest(std::uint32_t slot) noexcept;

  pattern_option options_;
  // The entries by slot, in the order of use through their links; a free
  // slot holds no code. Evicting frees a slot, and nothing else allocates
  // or frees but a slot array that grows.
  std::vector<entry> slots_;
  std::uint32_t newest_ = text_index::none;
  std::uint32_t oldest_ = text_index::none;
  std::uint32_t free_ = text_index::none;
  std::uint32_t entries_ = 0;  // the slots that hold one
  // The entries' slots by the hash of their pattern's text.
  text_index index_;
  // The entries' code, as counted.
  std::size_t bytes_ = 0;
  use_sketch uses_;
  // The latest pattern not admitted, outside the count: found again on the
  // next rows, so that a pattern that comes on a run of rows is compiled
  // once for them. Empty code for none.
  entry passing_;
  // The latest pattern too big to share the cache with others (over a
  // quarter of most_bytes: a long text, say, most of it comments): never
  // admitted, so that it empties no cache, and outside the count, kept
  // until the next such pattern, so that it is not compiled again on every
  // row. Empty code for none.
  entry oversized_;
  // Whether the cache was ever full.
  bool has_evicted_ = false;
  // The refusals of room to patterns used more than once, in the window of
  // uses that began at since (the sketch's count of uses then, which unlike
  // its clock never wraps: a window of long ago never passes for the
  // current one), and the most uses lately of a pattern refused in it.
  struct refusal_count {
    unsigned long long since = 0;
    unsigned count = 0;
    unsigned most_uses = 0;
  };
  refusal_count refusals_;
  // The latest run of uses of one pattern the cache does not hold, one
  // after another: its hash, the sketch's count of uses at the latest, and
  // its length.
  struct pattern_run {
    std::uint32_t hash = 0;
    unsigned long long latest_use = 0;
    unsigned long length = 0;
  };
  pattern_run run_;
  // The hash of the pattern whose entry was evicted for its JIT code at the
  // latest miss: compiled anew, it takes its room back.
  std::optional<std::uint32_t> taken_off_jit_;
  std::string repaired_pattern_;
  match_scratch scratch_;
  // Uses of patterns whose host did not keep them, since one was last offered
  // as reusable: the host's mind may have changed (a pattern once taken from
  // a column may be a constant now).
  unsigned long uses_since_offer_ = 0;
  // The latest pattern that answer_uncompiled read and found certain to
  // compile: its text's hash, the text itself (whose room is kept from
  // pattern to pattern) and its condition. Last, after what every row
  // reads, whose places it would otherwise move.
  struct uncompiled_pattern {
    std::uint32_t hash = 0;
    std::string text;
    literal_condition condition;

    bool holds(std::string_view pattern, std::uint32_t pattern_hash) const noexcept {
      return hash == pattern_hash && text == pattern;
    }
  };
  uncompiled_pattern uncompiled_;
};

}  // namespace regex_ext
