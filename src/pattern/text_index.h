// Slot numbers by the hash of a text, in one array of buckets (open
// addressing, linear probing): what the cache finds its entries by, with no
// node to allocate for a key, no division to find a bucket, and for a text
// it does not hold, most often one bucket read. The texts stay with their
// owner, which tells whether a slot's text is the one sought.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace regex_ext {

class text_index {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;

  // The slot whose text has this hash and for which is_sought(slot) holds;
  // none if none.
  template <class Predicate>
  std::uint32_t find(std::size_t hash, Predicate is_sought) const noexcept;

  // Adds a slot; there must be room (reserve).
  void insert(std::size_t hash, std::uint32_t slot) noexcept;
  // Removes a slot added with this hash.
  void erase(std::size_t hash, std::uint32_t slot) noexcept;

  // Whether keys more fit without a rebuild.
  bool has_room_for(std::size_t keys) const noexcept { return 2 * keys <= bucket_count_; }
  // An empty index with room for keys; the caller inserts its slots again.
  // Throws std::bad_alloc, leaving the index as it was.
  void rebuild_for(std::size_t keys);

  // The heap its buckets take, and would take once rebuilt for keys.
  std::size_t held_bytes() const noexcept;
  static std::size_t held_bytes_for(std::size_t keys) noexcept;

 private:
  struct bucket {
    std::uint32_t hash_bits;  // the hash's low bits: its home, and a first test
    std::uint32_t slot;       // none: empty
  };

  static std::size_t bucket_count_for(std::size_t keys) noexcept;
  static std::uint32_t bits_of(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>(hash);
  }
  std::size_t home_of(std::uint32_t hash_bits) const noexcept { return hash_bits & mask_; }
  std::size_t next(std::size_t at) const noexcept { return (at + 1) & mask_; }

  std::unique_ptr<bucket[]> buckets_;
  std::size_t bucket_count_ = 0;  // 0 or a power of two, at most 2^32
  std::size_t mask_ = 0;
};

template <class Predicate>
std::uint32_t text_index::find(std::size_t hash, Predicate is_sought) const noexcept {
  if (bucket_count_ == 0) return none;
  const std::uint32_t bits = bits_of(hash);
  for (std::size_t at = home_of(bits);; at = next(at)) {
    const bucket& here = buckets_[at];
    if (here.slot == none) return none;
    if (here.hash_bits == bits && is_sought(here.slot)) return here.slot;
  }
}

}  // namespace regex_ext
