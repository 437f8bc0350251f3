// How the library drives PCRE, in one place: the options every pattern is
// compiled and matched with, the capture vector, and when and how a pattern
// moves to the JIT. Whatever else runs PCRE beside the library to judge or
// time it (fuzz probes, the benchmark's engine mode, differential tests)
// reads these, so that it cannot drift from what regex() does.
#pragma once

#include <pcre.h>

#include <climits>
#include <cstddef>

namespace regex_ext::engine_settings {

// Every pattern: UTF-8, and any Unicode line end ends a line.
inline constexpr int always_compile_options = PCRE_UTF8 | PCRE_NEWLINE_ANY;
// What regex() compiles with: the above, letter case ignored (0x00400801).
inline constexpr int regex_compile_options = always_compile_options | PCRE_CASELESS;
// Every match: an empty match does not count; the subject is well-formed
// UTF-8 already, checked or repaired by the text bridge.
inline constexpr int exec_options = PCRE_NOTEMPTY | PCRE_NO_UTF8_CHECK;
// The longest host text a literal condition may rule out, with or without
// code: a repair makes at most three bytes of one, and a repaired text
// longer than the engine accepts (INT_MAX bytes) must meet the engine's
// length error rather than an answer.
inline constexpr std::size_t longest_prefiltered_text = INT_MAX / 3;
// Ints of the capture vector; PCRE keeps its last third as workspace.
inline constexpr std::size_t capture_vector_size = 300;
// The most memory one match may take for the interpreter's recursion, on any
// thread: its frames (400 bytes a level on x86-64), 1,342,177 levels. That
// is 1,342,175 repetitions of a group without captures, 671,087 of a group
// that captures or alternates (docs/guide.md, "Depth"); a match that needs
// more answers 0. The 2 MB of hexadecimal digits a user may match against
// ^(?:[0-9A-F]{2})*$ need 1,000,002 levels.
inline constexpr std::size_t match_frame_budget = 512 * 1024 * 1024;

// A pattern is JIT-compiled after this many match tests on the interpreter.
// The JIT and its stack cost as much as many rows of the interpreter's
// cheapest work (docs/internals.md, "Measured figures"), so a statement over
// a handful of rows never pays for it, and a long one loses next to nothing
// by waiting.
inline constexpr unsigned interpreted_tests_before_jit = 16;
// The JIT's own stack: reserved at the most, touched only as deep as a match
// goes; a match deeper still is left to the interpreter.
inline constexpr int jit_stack_first = 32 * 1024;
inline constexpr int jit_stack_most = 1024 * 1024;
// The most machine code one pattern may hold; a pattern whose JIT code would
// be larger stays on the interpreter.
inline constexpr std::size_t jit_code_most = 1024 * 1024;

}  // namespace regex_ext::engine_settings
