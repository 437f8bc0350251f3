/*
 * Scans a pattern once, left to right, for an unescaped backslash before C.
 */
#include "pattern/pattern_reader.h"

namespace regex_ext {

std::optional<std::size_t> find_single_byte_escape(std::string_view pattern) noexcept {
  for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
    if (pattern[at] != '\\') continue;
    if (pattern[at + 1] == 'C') return at;
    // Skips the escaped byte, so the second backslash of \\C starts no pair.
    ++at;
  }
  return std::nullopt;
}

}  // namespace regex_ext
