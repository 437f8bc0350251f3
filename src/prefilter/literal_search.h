// Caseless search for short literals in a subject, as PCRE's caseless
// matching sees an all-ASCII subject. On x86-64 it compares the first and
// the last byte of a literal at 16 subject positions at a time (SSE2, which
// every x86-64 processor has) and confirms the candidates; elsewhere it
// goes position by position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace regex_ext {

// A literal as ASCII subject bytes can spell it: byte k of the subject
// spells byte k of the literal when (byte | ignored_bits[k]) == folded[k]
// (see ascii_fold.h). A view of `length` folded bytes followed by as many
// ignored bits, held elsewhere; not empty. Two words, which a call takes
// in registers.
struct caseless_literal {
  const char* bytes;
  std::size_t length;

  std::string_view folded() const noexcept { return {bytes, length}; }
  std::string_view ignored_bits() const noexcept { return {bytes + length, length}; }
};

// The bytes a literal of this length takes packed.
constexpr std::size_t packed_bytes(std::size_t length) noexcept { return 1 + 2 * length; }

// Literals one after another in one block of bytes, each as its length (a
// byte, 1 to 255), its folded bytes and then its ignored bits: read in
// order with no table of places, so a search reads one block whatever the
// number of literals. A view; the block is held elsewhere.
class packed_literals {
 public:
  class iterator {
   public:
    iterator(const char* at, std::size_t left) noexcept : at_(at), left_(left) {}
    caseless_literal operator*() const noexcept {
      const std::size_t length = static_cast<unsigned char>(*at_);
      return {at_ + 1, length};
    }
    iterator& operator++() noexcept {
      at_ += packed_bytes(static_cast<unsigned char>(*at_));
      --left_;
      return *this;
    }
    bool operator!=(const iterator& other) const noexcept { return left_ != other.left_; }

   private:
    const char* at_;
    std::size_t left_;
  };

  packed_literals() noexcept = default;
  // The `count` literals packed from `first` on.
  packed_literals(const char* first, std::size_t count) noexcept : first_(first), count_(count) {}

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  iterator begin() const noexcept { return {first_, count_}; }
  iterator end() const noexcept { return {nullptr, 0}; }

 private:
  const char* first_ = nullptr;
  std::size_t count_ = 0;
};

// Packs a literal (1 to 255 bytes, both views of the same length) at `at`,
// which has room for packed_bytes(folded.size()); gives the byte after it.
char* pack_literal(char* at, std::string_view folded, std::string_view ignored_bits) noexcept;

enum class search_result {
  found,      // the subject spells one of the literals somewhere
  absent,     // it spells none, and every byte of it is ASCII
  not_ascii,  // it spells none, and holds a byte beyond ASCII
};

// Whether the subject spells one of the literals at any offset; with no
// literals, whether it is all ASCII.
search_result find_any(std::string_view subject, packed_literals literals) noexcept;

// Whether the subject's first bytes spell the literal: found; absent when
// they do not and are ASCII as far as they were read; not_ascii when a
// byte beyond ASCII came first.
search_result starts_with(std::string_view subject, caseless_literal literal) noexcept;

}  // namespace regex_ext
