/*
 * Turns each match test into a string, "1", "0" or a prefixed error, so that two runs compare with
 * ==, and aborts with a printable report when a check fails.
 */
#include "outcome.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace regex_fuzz {
namespace {

std::string escaped(const std::string& bytes) {
  std::string out;
  char hex[5];
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslash is escaped too, so the output is unambiguous: a zero byte prints as \x00, a
    // backslash as \x5C.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string outcome_of(const std::function<bool()>& match_test) {
  try {
    return match_test() ? "1" : "0";
  } catch (const std::bad_alloc&) {
    return std::string(error_prefix) + "out of memory";
  } catch (const std::exception& failure) {
    return std::string(error_prefix) + failure.what();
  }
}

// Searching back from position 0 can only match at the start.
bool is_error(const std::string& outcome) { return outcome.rfind(error_prefix, 0) == 0; }

void fail(const std::string& what, const std::string& pattern, const std::string& subject) {
  std::fprintf(stderr, "\n*** %s\n    pattern: %s\n    subject: %s\n", what.c_str(),
               escaped(pattern).c_str(), escaped(subject).c_str());
  std::abort();
}

}  // namespace regex_fuzz
