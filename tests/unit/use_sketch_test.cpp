// The use sketch weighs a new pattern against the cache's least recent one:
// its estimates never run low, and old popularity fades, so that a working
// set that was busy long ago does not keep a new one out of the cache for
// ever.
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

}  // namespace
}  // namespace regex_test
