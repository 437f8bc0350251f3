// What the campaigns' grammars of literals share: choices drawn from a
// random engine that other grammars of the same case draw from too, the
// other case of an ASCII letter, k and s as their non-ASCII case partners,
// and the ill-formed pieces a host may hand over.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace regex_campaign {

// Also the choices source that regex_grammar::pattern_maker takes.
struct shared_choices {
  std::mt19937_64& random;

  // A number under n.
  unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

inline char flipped(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

// The text with each k and s, of either case, at even odds as KELVIN SIGN
// and LONG S.
inline std::string with_case_partners(std::string_view text, shared_choices& choices) {
  std::string result;
  for (const char c : text) {
    if ((c == 'k' || c == 'K') && choices.below(2)) {
      result += "\xE2\x84\xAA";
    } else if ((c == 's' || c == 'S') && choices.below(2)) {
      result += "\xC5\xBF";
    } else {
      result += c;
    }
  }
  return result;
}

// A lone lead byte, a cut KELVIN SIGN, a stray continuation, a byte that
// starts nothing, an encoded surrogate, an overlong, a zero byte.
inline constexpr std::string_view ill_formed_pieces[] = {
    "\xC3", "\xE2\x84", "\x84\xAA", "\xFF", "\xED\xA0\x80", "\xC0\xAF", std::string_view("\0", 1),
    "\xC5"};

}  // namespace regex_campaign
