/*
 * Turns raw fuzzer bytes into a pattern and a subject, varies the subject, and screens out costly
 * combinations. engine_bytes gives the cost check the text after the engine's own conversion
 * rather than the raw input.
 */
#include "fuzz_case.h"

#include <algorithm>
#include <cctype>

#include "engine/engine_settings.h"
#include "limit_probe.h"
#include "text/utf8_text.h"

namespace regex_fuzz {

fuzz_case split_input(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t separator = input.find('\x01');
  // Without a separator the whole input is the pattern. Only the first one splits: a, 0x01, b,
  // 0x01, c gives pattern a and a subject that keeps the second 0x01.
  if (separator == std::string::npos) return {input, {}};
  return {input.substr(0, separator), input.substr(separator + 1)};
}

std::vector<std::string> derived_subjects(const std::string& subject) {
  std::vector<std::string> subjects{subject};
  // The whole subject again is the test at which a cached pattern moves to
  // the JIT.
  for (std::size_t length = 1; length < regex_ext::engine_settings::interpreted_tests_before_jit;
       ++length)
    subjects.push_back(subject.substr(0, length));
  subjects.push_back(subject);

  std::string swapped = subject;
  for (char& c : swapped) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isupper(byte))
      c = static_cast<char>(std::tolower(byte));
    else if (std::islower(byte))
      c = static_cast<char>(std::toupper(byte));
  }
  subjects.push_back(swapped);
  // Reversal and halving work on bytes, so they can break multi-byte sequences; five bytes split
  // into two and three.
  subjects.emplace_back(subject.rbegin(), subject.rend());
  subjects.push_back(subject.substr(0, subject.size() / 2));
  subjects.push_back(subject.substr(subject.size() / 2));
  return subjects;
}

std::string engine_bytes(const std::string& host_text) {
  // c_str() ends the text at its first NUL byte.
  return regex_ext::text_to_utf8(regex_ext::utf8_to_text(host_text.c_str()));
}

bool costly(const std::string& pattern, const std::vector<std::string>& subjects,
            unsigned long steps) {
  const std::string pattern_bytes = engine_bytes(pattern);
  for (const std::string& subject : subjects) {
    if (needs_more_steps_than(pattern_bytes, engine_bytes(subject), steps)) return true;
  }
  return false;
}

}  // namespace regex_fuzz
