/*
 * Greedy deletion: each candidate that still fails replaces the input at once, and rounds over
 * both fields repeat until one deletes nothing.
 */
#include "minimizer.h"

namespace regex_campaign {
namespace {

bool is_continuation(const std::string& text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Deletes runs of `run` bytes wherever both ends fall between characters and
// the input still fails; true when anything went.
bool shrink(reproduction& input, std::string reproduction::*field, std::size_t run,
            const std::function<bool(const reproduction&)>& still_fails) {
  bool shrunk = false;
  std::string& text = input.*field;
  for (std::size_t at = 0; at + run <= text.size();) {
    // In "aé" a run of 1 at the é is skipped, as it would split the character; a run of 2 removes
    // it whole.
    if (is_continuation(text, at) || is_continuation(text, at + run)) {
      ++at;
      continue;
    }
    reproduction candidate = input;
    (candidate.*field).erase(at, run);
    if (still_fails(candidate)) {
      // `text` refers into `input`, so it now reads the shortened string; `at` stays, as the
      // following bytes have moved there.
      input = std::move(candidate);
      shrunk = true;
    } else {
      ++at;
    }
  }
  return shrunk;
}

}  // namespace

reproduction minimize(reproduction input,
                      const std::function<bool(const reproduction&)>& still_fails) {
  // A deletion in the subject can make one in the pattern possible, hence another round.
  for (bool shrunk = true; shrunk;) {
    shrunk = false;
    for (auto field : {&reproduction::pattern, &reproduction::subject}) {
      for (std::size_t run : {8, 4, 2, 1}) shrunk |= shrink(input, field, run, still_fails);
    }
  }
  return input;
}

}  // namespace regex_campaign
