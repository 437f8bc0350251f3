#include "prefilter/literal_search.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REGEX_LITERAL_SEARCH_SSE2 1
#endif

namespace regex_ext {
namespace {

bool spells_at(const unsigned char* at, caseless_literal literal) noexcept {
  const char* const folded = literal.bytes;
  const char* const ignored_bits = literal.bytes + literal.length;
  for (std::size_t k = 0; k < literal.length; ++k) {
    if (static_cast<char>(at[k] | static_cast<unsigned char>(ignored_bits[k])) != folded[k]) {
      return false;
    }
  }
  return true;
}

// The bytes of a subject OR-ed together: the high bit tells whether any is
// beyond ASCII.
struct ascii_tracker {
  unsigned char seen = 0;
  search_result absent() const noexcept {
    return (seen & 0x80) != 0 ? search_result::not_ascii : search_result::absent;
  }
};

// Offsets from `from` to the last one where the literal fits, one at a
// time; whether one spells it.
bool find_from(const unsigned char* bytes, std::size_t size, std::size_t from,
               caseless_literal literal) noexcept {
  const std::size_t length = literal.length;
  if (size < length) return false;
  for (std::size_t at = from; at + length <= size; ++at) {
    if (spells_at(bytes + at, literal)) return true;
  }
  return false;
}

#ifdef REGEX_LITERAL_SEARCH_SSE2
constexpr std::size_t block = 16;
#endif

// The high bit of every byte OR-ed together.
unsigned char bytes_seen(const unsigned char* bytes, std::size_t size) noexcept {
  std::size_t at = 0;
  unsigned char seen = 0;
#ifdef REGEX_LITERAL_SEARCH_SSE2
  __m128i blocks = _mm_setzero_si128();
  for (; at + block <= size; at += block) {
    blocks = _mm_or_si128(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
  }
  if (_mm_movemask_epi8(blocks) != 0) return 0x80;
#endif
  for (; at < size; ++at) seen |= bytes[at];
  return seen;
}

#ifdef REGEX_LITERAL_SEARCH_SSE2

// Searches blocks of 16 offsets while the literal's last byte stays inside
// the subject, the last block overlapping the one before it, and adds every
// byte read to `ascii`; gives the first offset left to search one at a time
// (a subject too short for one block), or size once every offset is done.
std::size_t find_in_blocks(const unsigned char* bytes, std::size_t size, caseless_literal literal,
                           ascii_tracker* ascii, bool* found) noexcept {
  const std::size_t last = literal.length - 1;
  if (size < last + block) return 0;
  const char* const ignored_bits = literal.bytes + literal.length;
  const __m128i first_byte = _mm_set1_epi8(literal.bytes[0]);
  const __m128i first_bit = _mm_set1_epi8(ignored_bits[0]);
  const __m128i last_byte = _mm_set1_epi8(literal.bytes[last]);
  const __m128i last_bit = _mm_set1_epi8(ignored_bits[last]);
  __m128i seen = _mm_setzero_si128();
  const auto search_block = [&](std::size_t at) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + last));
    seen = _mm_or_si128(seen, _mm_or_si128(starts, ends));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(starts, first_bit), first_byte),
                                       _mm_cmpeq_epi8(_mm_or_si128(ends, last_bit), last_byte));
    for (unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(both)); candidates != 0;
         candidates &= candidates - 1) {
      if (spells_at(bytes + at + static_cast<unsigned>(std::countr_zero(candidates)), literal)) {
        return true;
      }
    }
    return false;
  };
  // Offsets up to size - last - 1; the bytes read end at size.
  const std::size_t final_block = size - last - block;
  for (std::size_t at = 0; at < final_block; at += block) {
    if (search_block(at)) {
      *found = true;
      return size;
    }
  }
  if (search_block(final_block)) {
    *found = true;
    return size;
  }
  if (ascii != nullptr) {
    ascii->seen |= static_cast<unsigned char>(_mm_movemask_epi8(seen) != 0 ? 0x80 : 0);
    // The first bytes read (to size - last) and the last ones (from last)
    // leave a gap for a literal longer than the rest of the subject.
    if (size - last < last) ascii->seen |= bytes_seen(bytes + (size - last), last - (size - last));
  }
  return size;
}

#endif

}  // namespace

char* pack_literal(char* at, std::string_view folded, std::string_view ignored_bits) noexcept {
  *at++ = static_cast<char>(folded.size());
  std::memcpy(at, folded.data(), folded.size());
  std::memcpy(at + folded.size(), ignored_bits.data(), ignored_bits.size());
  return at + folded.size() + ignored_bits.size();
}

search_result find_any(std::string_view subject, packed_literals literals) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  const std::size_t size = subject.size();
  ascii_tracker ascii;
  // The first literal's search reads every byte unless it finds the
  // literal; it tracks ASCII on the way. With no literal, a plain scan.
  bool tracked = false;
  for (const caseless_literal literal : literals) {
    std::size_t from = 0;
#ifdef REGEX_LITERAL_SEARCH_SSE2
    bool found = false;
    from = find_in_blocks(bytes, size, literal, tracked ? nullptr : &ascii, &found);
    if (found) return search_result::found;
#endif
    if (!tracked) {
      ascii.seen |= bytes_seen(bytes + from, size - from);
      tracked = true;
    }
    if (find_from(bytes, size, from, literal)) return search_result::found;
  }
  if (!tracked) ascii.seen = bytes_seen(bytes, size);
  return ascii.absent();
}

search_result starts_with(std::string_view subject, caseless_literal literal) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  const char* const ignored_bits = literal.bytes + literal.length;
  for (std::size_t k = 0; k < literal.length; ++k) {
    if (k == subject.size()) return search_result::absent;
    if (bytes[k] >= 0x80) return search_result::not_ascii;
    if (static_cast<char>(bytes[k] | static_cast<unsigned char>(ignored_bits[k])) !=
        literal.bytes[k]) {
      return search_result::absent;
    }
  }
  return search_result::found;
}

}  // namespace regex_ext
