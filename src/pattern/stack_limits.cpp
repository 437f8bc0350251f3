#include "pattern/stack_limits.h"

#include <pcre.h>

#include <algorithm>

namespace regex_ext {
namespace {

// Head room left untouched below PCRE's deepest frame: the frames of
// pcre_exec and pcre_compile themselves, the C library, and signal handlers.
constexpr std::size_t stack_reserve = 32 * 1024;

constexpr unsigned long pcre_default_recursion_limit = 10'000'000;

// With no JIT stack of its own, PCRE's JIT code runs on a 32 KiB block of the
// machine stack, plus a few frames.
constexpr std::size_t jit_machine_stack = 32 * 1024 + 4 * 1024;

// pcre_compile recurses once per parenthesis nesting level: measured at
// 752 bytes a level above about 10 KB of its own, rounded up here.
constexpr std::size_t compile_base_stack = 16 * 1024;
constexpr std::size_t compile_stack_per_level = 800;

// Bytes between the caller's frame and the end of its thread's stack, less
// the reserve; SIZE_MAX when the stack is unknown.
std::size_t usable_stack() noexcept {
  const stack_bounds bounds = current_thread_stack();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (bounds.low == 0 || here <= bounds.low || here > bounds.high) return SIZE_MAX;
  const std::size_t remaining = here - bounds.low;
  return remaining > stack_reserve ? remaining - stack_reserve : 0;
}

// The stack bytes one level of PCRE's match() takes. PCRE answers this
// question for a call with these exact nonsense arguments; a build that keeps
// its recursion on the heap answers a non-negative number.
int exec_frame_size() noexcept {
  static const int size = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
  return size;
}

unsigned parens_limit() noexcept {
  static const unsigned limit = [] {
    unsigned long value = 250;
    pcre_config(PCRE_CONFIG_PARENS_LIMIT, &value);
    return static_cast<unsigned>(value);
  }();
  return limit;
}

// An upper bound of the nesting depth pcre_compile reaches, as the offset of
// the first '(' that goes deeper than max_depth. Every '(' that may open a
// group counts; a ')' closes one only where it is surely not literal. Where
// the scan cannot tell (inside a character class, after a '#' that may start
// an extended-mode comment) it stops closing, so the bound can only be high.
std::size_t first_paren_deeper_than(std::string_view pattern, unsigned max_depth) noexcept {
  enum class context { plain, char_class, posix_class, quoted };
  context where = context::plain;
  context before_quote = context::plain;
  char posix_terminator = 0;
  bool may_be_comment = false;
  unsigned depth = 0;

  const std::size_t n = pattern.size();
  auto at = [&](std::size_t i) { return i < n ? pattern[i] : '\0'; };

  for (std::size_t i = 0; i < n;) {
    const char c = pattern[i];
    if (where == context::quoted) {
      // \Q...\E: everything is literal up to the first \E.
      if (c == '\\' && at(i + 1) == 'E') {
        where = before_quote;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '#') may_be_comment = true;

    if (where == context::posix_class) {
      if (c == '\\' && (at(i + 1) == ']' || at(i + 1) == '\\')) {
        i += 2;
        continue;
      }
      if (c == posix_terminator && at(i + 1) == ']') {
        where = context::char_class;
        i += 2;
        continue;
      }
    }

    if (c == '\\') {
      const char next = at(i + 1);
      if (next == 'Q' && !may_be_comment) {
        before_quote = where;
        where = context::quoted;
        i += 2;
      } else {
        i += next == 'c' ? 3 : 2;  // \cX takes one more byte, whatever it is
      }
      continue;
    }

    if (c == '(') {
      if (where == context::plain && !may_be_comment && at(i + 1) == '?' && at(i + 2) == '#') {
        // (?#...) ends at the next ')', with no escapes inside.
        const std::size_t close = pattern.find(')', i + 3);
        if (close == std::string_view::npos) break;
        i = close + 1;
        continue;
      }
      if (++depth > max_depth) return i;
      ++i;
      continue;
    }

    if (where == context::plain) {
      if (c == ')') {
        if (!may_be_comment && depth > 0) --depth;
      } else if (c == '[') {
        where = context::char_class;
        if (at(i + 1) == '^') ++i;
        if (at(i + 1) == ']') ++i;  // a ']' first in a class is literal
      }
    } else if (where == context::char_class) {
      if (c == ']') {
        where = context::plain;
      } else if (c == '[' && (at(i + 1) == ':' || at(i + 1) == '.' || at(i + 1) == '=')) {
        where = context::posix_class;
        posix_terminator = at(i + 1);
        i += 2;
        continue;
      }
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

unsigned long exec_recursion_limit() noexcept {
  const int frame = exec_frame_size();
  const std::size_t usable = usable_stack();
  if (frame <= 0 || usable == SIZE_MAX) return pcre_default_recursion_limit;
  const std::size_t levels = usable / static_cast<std::size_t>(frame);
  return static_cast<unsigned long>(
      std::clamp<std::size_t>(levels, 1, pcre_default_recursion_limit));
}

bool jit_fits_on_stack() noexcept { return usable_stack() >= jit_machine_stack; }

std::size_t first_paren_beyond_stack(std::string_view pattern) noexcept {
  const std::size_t usable = usable_stack();
  if (usable == SIZE_MAX) return std::string_view::npos;
  const std::size_t levels =
      usable > compile_base_stack ? (usable - compile_base_stack) / compile_stack_per_level : 0;
  // PCRE refuses to nest deeper than its own limit, with its own error.
  if (levels >= parens_limit()) return std::string_view::npos;
  return first_paren_deeper_than(pattern, static_cast<unsigned>(levels));
}

}  // namespace regex_ext
