// Shrinks a failing input to a small one that still fails, by deleting runs
// of whole UTF-8 characters from the pattern and then from the subject.
#pragma once

#include <functional>
#include <string>

namespace regex_campaign {

struct reproduction {
  std::string pattern;
  std::string subject;
};

// still_fails(input) is true for the input given; the result is one for
// which it is still true and from which no single deletion tried keeps it so.
reproduction minimize(reproduction input,
                      const std::function<bool(const reproduction&)>& still_fails);

}  // namespace regex_campaign
