// Caseless search for short literals in a subject, as PCRE's caseless
// matching sees an all-ASCII subject. On x86-64 it compares the first and
// the last byte of a literal at 16 subject positions at a time (SSE2, which
// every x86-64 processor has) and confirms the candidates; elsewhere it
// goes position by position.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace regex_ext {

// A literal as ASCII subject bytes can spell it: byte k of the subject
// spells byte k of the literal when (byte | ignored_bits[k]) == folded[k]
// (see ascii_fold.h). Not empty; both strings have the same length.
struct caseless_literal {
  std::string folded;
  std::string ignored_bits;

  friend bool operator==(const caseless_literal&, const caseless_literal&) = default;
};

enum class search_result {
  found,      // the subject spells one of the literals somewhere
  absent,     // it spells none, and every byte of it is ASCII
  not_ascii,  // it spells none, and holds a byte beyond ASCII
};

// Whether the subject spells one of the literals at any offset; with no
// literals, whether it is all ASCII.
search_result find_any(std::string_view subject,
                       std::span<const caseless_literal> literals) noexcept;

// Whether the subject's first bytes spell the literal: found; absent when
// they do not and are ASCII as far as they were read; not_ascii when a
// byte beyond ASCII came first.
search_result starts_with(std::string_view subject, const caseless_literal& literal) noexcept;

}  // namespace regex_ext
