// How often patterns were used lately, by the hash of their text, in a
// fixed table: what the cache weighs a new pattern against the one it would
// evict for it. Counts are estimates that may run high where hashes collide
// (the lowest of four counters answers), never low; they halve after every
// sample of uses, so that old popularity fades. A key last recorded over a
// sample of uses ago counts for none: what its counters still hold is the
// remainder of uses older than the sketch's window, where a key in use is
// seen again within it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace regex_ext {

class use_sketch {
 public:
  // The sketch's clock: one tick every tick_uses records, wrapping.
  using tick = std::uint16_t;

  void record(std::size_t hash) noexcept;
  unsigned estimate(std::size_t hash) const noexcept;
  // The estimate of a key last recorded at tick seen: 0 where that was more
  // than a sample of uses ago.
  unsigned estimate_since(std::size_t hash, tick seen) const noexcept;
  // The uses recorded since tick seen, to a tick's uses (4,096), for ticks
  // less than a wrap of the clock ago.
  unsigned long uses_since(tick seen) const noexcept {
    return static_cast<tick>(now() - seen) * tick_uses;
  }
  tick now() const noexcept { return static_cast<tick>(recorded_total_ / tick_uses); }
  // Every use recorded so far.
  unsigned long long recorded() const noexcept { return recorded_total_; }

 private:
  // 256 KiB of counters: a rule table of 100,000 patterns, each recorded
  // in four, loads each counter with three keys on average, and in half as
  // many, with six: a third of such a table's estimates then ran high by
  // more than the one the cache allows for collisions, and which of two
  // rules outweighed the other changed with the mix of keys (the rules of
  // an earlier statement fading among them), so that the full cache swapped
  // thousands of them on every pass.
  static constexpr unsigned counter_bits = 18;
  static constexpr std::size_t counter_count = std::size_t{1} << counter_bits;
  static constexpr std::uint8_t most = 255;
  // Uses between halvings. Popularity some half a million uses old has
  // faded to a quarter, so that rules busy in an earlier statement give way
  // to those of the next.
  static constexpr unsigned long sample = 262'144;
  // 64 ticks a sample; the clock wraps after some 268 million uses, where a
  // key idle so long counts for nothing anyway: its counters halved to 0.
  static constexpr unsigned long tick_uses = sample / 64;
  using slots = std::array<std::size_t, 4>;

  static slots slots_for(std::size_t hash) noexcept;
  std::uint8_t lowest_of(const slots& at) const noexcept;

  std::array<std::uint8_t, counter_count> counters_{};
  unsigned long long recorded_total_ = 0;
};

}  // namespace regex_ext
