#include "pattern/use_sketch.h"

#include <algorithm>

namespace regex_ext {

use_sketch::slots use_sketch::slots_for(std::size_t hash) noexcept {
  // Four counters from one hash, each from its bits mixed another way, so
  // that keys that share one share another rarely.
  constexpr std::uint64_t mixers[] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL,
                                      0x165667B19E3779F9ULL, 0xD6E8FEB86659FD93ULL};
  slots found{};
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::uint64_t mixed = (static_cast<std::uint64_t>(hash) + k) * mixers[k];
    found[k] = static_cast<std::size_t>(mixed >> (64 - counter_bits));
  }
  return found;
}

void use_sketch::record(std::size_t hash) noexcept {
  // Only the lowest counters grow: the estimate rises by one, and keys that
  // share the others are not inflated for it.
  const slots at = slots_for(hash);
  const std::uint8_t lowest = lowest_of(at);
  if (lowest < most) {
    for (const std::size_t slot : at) {
      if (counters_[slot] == lowest) ++counters_[slot];
    }
  }
  if (++recorded_total_ % sample == 0) {
    for (std::uint8_t& counter : counters_) counter /= 2;
  }
}

unsigned use_sketch::estimate(std::size_t hash) const noexcept {
  return lowest_of(slots_for(hash));
}

unsigned use_sketch::estimate_since(std::size_t hash, tick seen) const noexcept {
  return uses_since(seen) > sample ? 0 : estimate(hash);
}

std::uint8_t use_sketch::lowest_of(const slots& at) const noexcept {
  std::uint8_t lowest = most;
  for (const std::size_t slot : at) lowest = std::min(lowest, counters_[slot]);
  return lowest;
}

}  // namespace regex_ext
