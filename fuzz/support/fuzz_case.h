// How the pattern targets read their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace regex_fuzz {

// The bytes before the first 0x01 are the pattern, the bytes after it the
// subject; without a 0x01 the whole input is the pattern and the subject is
// empty. Both may hold any other byte, zero bytes and ill-formed UTF-8
// included, and reach the library as they are.
struct fuzz_case {
  std::string pattern;
  std::string subject;
};
fuzz_case split_input(const std::uint8_t* data, std::size_t size);

// The subject and variations of it, in a fixed order: the whole subject,
// its prefixes of 1 byte and more (which cut multi-byte sequences), then the
// whole subject again, at a cached pattern's JIT step, with ASCII letter case
// swapped, reversed, and its two halves: the JIT answers the last ones; none is
// longer than the subject, so no variation costs more than the subject does.
std::vector<std::string> derived_subjects(const std::string& subject);

// The bytes the engine reads for a host text, by the literal round trip.
std::string engine_bytes(const std::string& host_text);

// Whether the pattern, against any of the subjects (all host texts), needs
// more than steps calls of the interpreter's match() at some start position:
// see needs_more_steps_than in limit_probe.h.
bool costly(const std::string& pattern, const std::vector<std::string>& subjects,
            unsigned long steps);

}  // namespace regex_fuzz
