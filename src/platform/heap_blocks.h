// What the C heap takes for one allocation, for whoever counts the bytes it
// holds against a bound: glibc's malloc (and most others on 64-bit targets)
// hands out blocks of 16-byte granules with an 8-byte header, 32 bytes at
// least. A count from this holds what the heap grew by, not just what was
// asked for.
#pragma once

#include <cstddef>
#include <string>

namespace regex_ext {

constexpr std::size_t heap_block_bytes(std::size_t requested) noexcept {
  constexpr std::size_t header = 8;
  constexpr std::size_t granule = 16;
  constexpr std::size_t smallest = 32;
  const std::size_t block = (requested + header + granule - 1) / granule * granule;
  return block < smallest ? smallest : block;
}

// The heap a string holds beyond itself: none while its text fits inside.
inline std::size_t heap_bytes_of(const std::string& text) noexcept {
  return text.capacity() > std::string().capacity() ? heap_block_bytes(text.capacity() + 1) : 0;
}

// What std::make_shared adds to the object it makes: the shared and weak
// counts and the control block's table pointer.
inline constexpr std::size_t shared_owner_bytes = 16 + sizeof(void*);

}  // namespace regex_ext
