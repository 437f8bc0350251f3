// The constructs of a pattern that the study campaign sorts its
// disagreements by: where PCRE 8.39's start-up optimisations (pcre_study's
// bitmap of first characters and minimum subject length) can change a
// match's answer. PCRE documents (*COMMIT), (*PRUNE), (*SKIP) and callouts;
// the campaign (10^6 cases, docs/performance.md) also found (*ACCEPT), back
// references and recursion or subroutine calls. (*MARK) and (*THEN) are read
// too, to show whether they ever need to join them: so far (*MARK) has
// appeared only beside one of the others.
//
// Read from the pattern's text, erring towards finding a construct: an
// escaped character is skipped, but a class or a comment is not told apart.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace regex_campaign {

enum study_construct : unsigned {
  commit = 1u << 0,
  prune = 1u << 1,
  skip = 1u << 2,
  callout = 1u << 3,
  accept = 1u << 4,
  mark = 1u << 5,
  back_reference = 1u << 6,
  recursion = 1u << 7,
  then = 1u << 8,
};

// Those with which studying has been seen to change an answer.
constexpr unsigned answer_changing_constructs =
    commit | prune | skip | callout | accept | back_reference | recursion;

inline bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The constructs the pattern holds, as a set of study_construct bits.
inline unsigned study_constructs_in(std::string_view pattern) {
  unsigned found = 0;
  const auto at = [&](std::size_t k) { return k < pattern.size() ? pattern[k] : '\0'; };
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const std::string_view rest = pattern.substr(k);
    if (pattern[k] == '\\') {
      const char next = at(k + 1);
      if ((next >= '1' && next <= '9') || next == 'k') found |= back_reference;
      if (next == 'g') found |= at(k + 2) == '<' || at(k + 2) == '\'' ? recursion : back_reference;
      ++k;  // the escaped character means nothing more
    } else if (rest.starts_with("(?")) {
      const char kind = at(k + 2);
      const bool signed_number = (kind == '+' || kind == '-') && is_digit(at(k + 3));
      if (kind == 'R' || is_digit(kind) || signed_number || kind == '&' || rest.starts_with("(?P>"))
        found |= recursion;
      if (rest.starts_with("(?P=")) found |= back_reference;
      if (kind == 'C') found |= callout;
    } else if (rest.starts_with("(*")) {
      if (rest.starts_with("(*COMMIT")) found |= commit;
      if (rest.starts_with("(*PRUNE")) found |= prune;
      if (rest.starts_with("(*SKIP")) found |= skip;
      if (rest.starts_with("(*ACCEPT")) found |= accept;
      if (rest.starts_with("(*MARK") || rest.starts_with("(*:")) found |= mark;
      if (rest.starts_with("(*THEN")) found |= then;
    }
  }
  return found;
}

// "back reference, (*ACCEPT)", or "none".
inline std::string study_construct_names(unsigned constructs) {
  static constexpr std::pair<unsigned, const char*> names[] = {{commit, "(*COMMIT)"},
                                                               {prune, "(*PRUNE)"},
                                                               {skip, "(*SKIP)"},
                                                               {callout, "callout"},
                                                               {accept, "(*ACCEPT)"},
                                                               {mark, "(*MARK)"},
                                                               {back_reference, "back reference"},
                                                               {recursion, "recursion or call"},
                                                               {then, "(*THEN)"}};
  std::string text;
  for (const auto& [bit, name] : names) {
    if ((constructs & bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "none" : text;
}

}  // namespace regex_campaign
