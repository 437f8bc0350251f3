// The cache's index of slots by hash: after any run of insertions and
// erasures every key still in it is found at its slot and no key taken out
// is, with hashes that collide, share a home or wrap past the table's end,
// which is where erasing from an open-addressing table goes wrong.
#include "pattern/text_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace regex_ext {
namespace {

constexpr std::size_t most_keys = 64;  // a table of 128 buckets

struct hash_case {
  const char* name;
  std::size_t (*hash_of)(std::uint32_t key);
};

const hash_case hash_cases[] = {
    // Equal in the bits the index keeps: only the owner's test tells keys apart.
    {"one hash for all", [](std::uint32_t) -> std::size_t { return 7; }},
    {"one home, other bits", [](std::uint32_t key) -> std::size_t { return 5 + (key << 7); }},
    // Homes in the table's last buckets: runs wrap to its start.
    {"homes at the end", [](std::uint32_t key) -> std::size_t { return 120 + key % 12; }},
    {"spread", [](std::uint32_t key) -> std::size_t { return key * 0x9E3779B97F4A7C15ULL; }},
};

TEST(text_index, finds_what_it_holds_after_insertions_and_erasures) {
  for (const hash_case& hashes : hash_cases) {
    text_index index;
    index.rebuild_for(most_keys);
    std::map<std::uint32_t, std::uint32_t> slot_of;                      // key -> slot
    std::vector<std::uint32_t> key_in(most_keys * 4, text_index::none);  // slot -> key
    std::mt19937 random(1);
    for (int step = 0; step < 20'000; ++step) {
      const std::uint32_t key = random() % (most_keys * 2);
      if (const auto held = slot_of.find(key); held != slot_of.end()) {
        index.erase(hashes.hash_of(key), held->second);
        key_in[held->second] = text_index::none;
        slot_of.erase(held);
      } else if (slot_of.size() < most_keys) {
        std::uint32_t slot = random() % key_in.size();
        while (key_in[slot] != text_index::none) slot = (slot + 1) % key_in.size();
        index.insert(hashes.hash_of(key), slot);
        key_in[slot] = key;
        slot_of[key] = slot;
      }
      for (std::uint32_t sought = 0; sought < most_keys * 2; ++sought) {
        const std::uint32_t found = index.find(
            hashes.hash_of(sought), [&](std::uint32_t slot) { return key_in[slot] == sought; });
        const auto held = slot_of.find(sought);
        ASSERT_EQ(found, held == slot_of.end() ? text_index::none : held->second)
            << hashes.name << ", step " << step << ", key " << sought;
      }
    }
  }
}

}  // namespace
}  // namespace regex_ext
