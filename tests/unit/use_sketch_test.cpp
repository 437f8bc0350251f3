// The use sketch weighs a new pattern against the cache's least recent one:
// its estimates never run low, and old popularity fades, so that a working
// set that was busy long ago does not keep a new one out of the cache for
// ever; and a pattern unused for a whole sample of uses weighs nothing.
#include "pattern/use_sketch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace regex_test {
namespace {

std::size_t hash_of(int key) { return std::hash<std::string>{}("pattern " + std::to_string(key)); }

TEST(use_sketch, estimates_never_run_low) {
  const auto sketch = std::make_unique<regex_ext::use_sketch>();
  for (int key = 0; key < 20'000; ++key) {
    for (int use = 0; use < key % 7; ++use) sketch->record(hash_of(key));
  }
  for (int key = 0; key < 20'000; ++key) {
    EXPECT_GE(sketch->estimate(hash_of(key)), static_cast<unsigned>(key % 7)) << key;
  }
}

TEST(use_sketch, estimates_of_a_large_table_run_high_by_more_than_one_rarely) {
  // The cache takes a pattern for more used than another only where its
  // estimate is higher by two: a rule table larger than the cache, each
  // rule used alike, must not look otherwise. With 100,000 keys used twice,
  // counters half as many as now gave 31,960 estimates of 4 or more.
  const auto sketch = std::make_unique<regex_ext::use_sketch>();
  constexpr int keys = 100'000;
  for (int pass = 0; pass < 2; ++pass) {
    for (int key = 0; key < keys; ++key) sketch->record(hash_of(key));
  }
  int high_by_more_than_one = 0;
  for (int key = 0; key < keys; ++key) high_by_more_than_one += sketch->estimate(hash_of(key)) > 3;
  EXPECT_LE(high_by_more_than_one, keys / 100);
}

TEST(use_sketch, old_popularity_fades) {
  const auto sketch = std::make_unique<regex_ext::use_sketch>();
  // A pattern used as often as a counter counts, then a million and more
  // uses of others, each used once: the busy pattern's weight falls to a
  // small share of what it was, and one that is busy now, less than the
  // first was, outweighs it.
  for (int use = 0; use < 1'000; ++use) sketch->record(hash_of(-1));
  const unsigned busy = sketch->estimate(hash_of(-1));
  for (int key = 0; key < 3'000'000; ++key) sketch->record(hash_of(key));
  for (int use = 0; use < 100; ++use) sketch->record(hash_of(-2));
  EXPECT_LE(sketch->estimate(hash_of(-1)) * 4, busy);
  EXPECT_GT(sketch->estimate(hash_of(-2)), sketch->estimate(hash_of(-1)));
}

TEST(use_sketch, a_key_idle_for_a_whole_sample_counts_for_none) {
  const auto sketch = std::make_unique<regex_ext::use_sketch>();
  for (int use = 0; use < 50; ++use) sketch->record(hash_of(-1));
  const regex_ext::use_sketch::tick last_seen = sketch->now();
  // Uses of others since its last: the key keeps its weight up to a
  // sample (262,144 uses) of them, and has none past it.
  struct idle_case {
    int others;
    bool weighs;
  };
  int recorded = 0;
  for (const idle_case& idle : {idle_case{200'000, true}, idle_case{258'000, true},
                                idle_case{270'000, false}, idle_case{600'000, false}}) {
    for (; recorded < idle.others; ++recorded) sketch->record(hash_of(recorded));
    const unsigned weight = sketch->estimate_since(hash_of(-1), last_seen);
    EXPECT_EQ(weight != 0, idle.weighs) << idle.others;
    if (idle.weighs) {
      EXPECT_EQ(weight, sketch->estimate(hash_of(-1))) << idle.others;
    }
  }
}

}  // namespace
}  // namespace regex_test
