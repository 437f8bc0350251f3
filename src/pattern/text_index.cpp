#include "pattern/text_index.h"

#include <algorithm>

#include "platform/heap_blocks.h"

namespace regex_ext {

void text_index::insert(std::size_t hash, std::uint32_t slot) noexcept {
  const std::uint32_t bits = bits_of(hash);
  std::size_t at = home_of(bits);
  while (buckets_[at].slot != none) at = next(at);
  buckets_[at] = bucket{bits, slot};
}

void text_index::erase(std::size_t hash, std::uint32_t slot) noexcept {
  std::size_t hole = home_of(bits_of(hash));
  while (buckets_[hole].slot != slot) hole = next(hole);
  // Each later bucket of the run moves back into the hole unless the hole
  // lies before its home: every key stays reachable from its home without
  // passing an empty bucket.
  for (std::size_t at = next(hole); buckets_[at].slot != none; at = next(at)) {
    const std::size_t from_home = (at - home_of(buckets_[at].hash_bits)) & mask_;
    const std::size_t from_hole = (at - hole) & mask_;
    if (from_home >= from_hole) {
      buckets_[hole] = buckets_[at];
      hole = at;
    }
  }
  buckets_[hole].slot = none;
}

std::size_t text_index::bucket_count_for(std::size_t keys) noexcept {
  std::size_t count = 16;
  while (count < 2 * keys) count *= 2;
  return count;
}

void text_index::rebuild_for(std::size_t keys) {
  const std::size_t count = bucket_count_for(keys);
  auto made = std::make_unique<bucket[]>(count);
  std::fill_n(made.get(), count, bucket{0, none});
  buckets_ = std::move(made);
  bucket_count_ = count;
  mask_ = count - 1;
}

std::size_t text_index::held_bytes() const noexcept {
  return bucket_count_ == 0 ? 0 : heap_block_bytes(bucket_count_ * sizeof(bucket));
}

std::size_t text_index::held_bytes_for(std::size_t keys) noexcept {
  return heap_block_bytes(bucket_count_for(keys) * sizeof(bucket));
}

}  // namespace regex_ext
