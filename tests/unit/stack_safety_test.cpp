// PCRE recurses on the calling thread's stack when it compiles; its
// interpreter keeps the recursion of a match on the heap. These tests run the
// compiled pattern on threads with small and ordinary stacks: a deep match
// must give the same answer on every stack, and a deeply nested pattern must
// either fit or be refused, never overflow the stack. Each case runs in a
// child process, so that an overflow fails that case instead of ending the
// whole suite.
#include <gtest/gtest.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "engine/engine_probe.h"
#include "jit_rows.h"
#include "pattern/compiled_pattern.h"
#include "text/utf8_text.h"
#include "thread_with_stack.h"

namespace regex_ext {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t small_stack = 64 * KiB;
constexpr std::size_t medium_stack = 256 * KiB;
// A Windows thread's default; patterns without subroutine calls compile in
// place on it.
constexpr std::size_t windows_stack = 1024 * KiB;
constexpr std::size_t large_stack = 8 * 1024 * KiB;

// What a case reports: empty when all went as documented.
using case_body = std::function<std::string()>;

// Runs body on a new thread of the given stack size in a child process and
// answers the body's report, or how the child died. first, when given, runs
// before it on the child's main thread, which has an ordinary stack.
std::string report_from_child_thread(std::size_t stack_size, const case_body& body,
                                     const case_body& first = {}) {
  const regex_test::child_result child = regex_test::run_child_process([&](int output) {
    std::string report = first ? first() : std::string();
    if (report.empty()) {
      try {
        regex_test::run_on_thread_with_stack(stack_size, [&] {
          try {
            report = body();
          } catch (const std::exception& failure) {
            report = std::string("unexpected exception: ") + failure.what();
          }
        });
      } catch (const std::runtime_error&) {
        report = "could not run a thread with that stack";
      }
    }
    const ssize_t written = write(output, report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  });
  if (child.status == -2) return child.output;
  if (child.status == -1) {
    return std::string("the child died of signal ") + strsignal(child.signal);
  }
  if (child.status != 0) {
    // A sanitizer reports a stack overflow on stderr and exits with 1.
    return "the child exited with status " + std::to_string(child.status);
  }
  return child.output;
}

std::string stack_name(std::size_t size) {
  return size >= 1024 * KiB ? std::to_string(size / (1024 * KiB)) + "MiB"
                            : std::to_string(size / KiB) + "KiB";
}

std::u16string repeat(std::u16string_view piece, int times) {
  std::u16string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Matching: each repetition of a group or alternation is a level of PCRE's
// interpreter, one and a half to two levels a character here, each a frame on
// the heap. A subject of 20,000 characters then matches on every stack; one
// of 1,000,000 needs more levels than the budget of frames allows, so the
// match stops at the recursion limit and answers false, whether or not a
// match exists. The JIT, whose own stack is smaller still, hands such a
// match back to the interpreter.
struct exec_case {
  const char* name;
  std::u16string_view pattern;
  // The subject: piece, times over, then tail; built in the child.
  std::u16string_view piece;
  int times;
  std::u16string_view tail;
  bool answer;
};

const exec_case exec_cases[] = {
    {"group_alternation_short", u"(a|b)*c", u"abab", 1, u"c", true},
    {"group_alternation_no_c_20000", u"(a|b)*c", u"ab", 10'000, u"", false},
    {"group_alternation_final_c_20000", u"(a|b)*c", u"ab", 10'000, u"c", true},
    {"group_alternation_no_c_1000000", u"(a|b)*c", u"ab", 500'000, u"", false},
    // A real match 2,000,000 levels deep, past the budget.
    {"group_alternation_final_c_1000000", u"(a|b)*c", u"ab", 500'000, u"c", false},
    {"plain_alternation_short", u"(?:a|b)*$", u"ab", 2, u"", true},
    {"plain_alternation_20000", u"(?:a|b)*$", u"ab", 10'000, u"", true},
    {"plain_alternation_1000000", u"(?:a|b)*$", u"ab", 500'000, u"", false},
    {"any_char_group_short", u"(.)*$", u"ab", 2, u"", true},
    {"any_char_group_20000", u"(.)*$", u"ab", 10'000, u"", true},
    {"any_char_group_1000000", u"(.)*$", u"ab", 500'000, u"", false},
};

void PrintTo(const exec_case& c, std::ostream* out) { *out << c.name; }

// Enough match tests on one object for a pattern that may move to the JIT to
// have moved.
constexpr int jit_tests = regex_test::rows_past_the_jit_step;

class exec_stack_test
    : public testing::TestWithParam<std::tuple<std::size_t, pattern_option, exec_case>> {};

TEST_P(exec_stack_test, answers_alike_on_every_stack) {
  const std::size_t stack_size = std::get<0>(GetParam());
  const pattern_option options = std::get<1>(GetParam());
  const exec_case& c = std::get<2>(GetParam());
  const std::string report = report_from_child_thread(stack_size, [&]() -> std::string {
    const std::u16string subject = repeat(c.piece, c.times) + std::u16string(c.tail);
    const auto pattern = compiled_pattern::create(c.pattern, options);
    if (has(options, pattern_option::jit_when_reused)) {
      // Short tests, whose answers do not matter here, move the pattern on:
      // on a subject that holds every literal of the patterns, which the
      // prefilter would otherwise answer without the engine.
      const unsigned long jit_answers_before = regex_ext::answers_on_this_thread().jit;
      for (int test = 1; test <= jit_tests; ++test) pattern->is_match(u"abc");
      if (regex_ext::answers_on_this_thread().jit == jit_answers_before) {
        return "the JIT answered none of its tests";
      }
    }
    // The second test reuses the frames' memory the allocator kept.
    for (int test = 1; test <= 2; ++test) {
      const bool answer = pattern->is_match(subject);
      if (answer != c.answer) {
        return "match test " + std::to_string(test) + " answered " + (answer ? "true" : "false");
      }
    }
    return "";
  });
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(threads, exec_stack_test,
                         testing::Combine(testing::Values(small_stack, medium_stack, large_stack),
                                          testing::Values(pattern_option::ignore_case,
                                                          pattern_option::ignore_case |
                                                              pattern_option::jit_when_reused),
                                          testing::ValuesIn(exec_cases)),
                         [](const auto& info) {
                           const bool jit =
                               has(std::get<1>(info.param), pattern_option::jit_when_reused);
                           return stack_name(std::get<0>(info.param)) + (jit ? "_jit_" : "_") +
                                  std::get<2>(info.param).name;
                         });

// Compiling: pcre_compile recurses once per nesting level, some 750 bytes a
// level, and PCRE's own bound of 250 levels takes about 190 KB, far more than
// a 64 KiB thread has. A pattern must either compile, or be refused with the
// compile-error message that names the first parenthesis that does not fit;
// on the 8 MiB thread it must compile and answer as it should.
constexpr int deepest_nesting = 250;
// PCRE refuses more than 105 levels around classes of several characters
// ("regular expression is too complicated"); 100 levels still need about
// 85 KB of stack.
constexpr int class_nesting = 100;

struct compile_case {
  const char* name;
  std::u16string pattern;
  std::u16string subject;
  bool matches;
};

void PrintTo(const compile_case& c, std::ostream* out) { *out << c.name; }

compile_case nested(const char* name, std::u16string_view open, std::u16string_view after = u"") {
  return {
      name,
      repeat(open, deepest_nesting) + u"a" + repeat(u")", deepest_nesting) + std::u16string(after),
      u"aa", true};
}

compile_case named_groups() {
  std::u16string pattern;
  for (int i = 0; i < deepest_nesting; ++i) {
    const std::string name = "g" + std::to_string(i);
    pattern += u"(?<" + std::u16string(name.begin(), name.end()) + u">";
  }
  return {"named_groups", pattern + u"a" + repeat(u")", deepest_nesting), u"a", true};
}

// "(" + hide, depth times, then "a" and the closing parentheses. hide holds
// a ')' that closes nothing, which a scan for nesting must not count as a
// close. The subject is depth times hide_matches, then "a".
compile_case nested_with(const char* name, std::u16string_view hide,
                         std::u16string_view hide_matches, int depth = class_nesting) {
  return {name, repeat(u"(" + std::u16string(hide), depth) + u"a" + repeat(u")", depth),
          repeat(hide_matches, depth) + u"a", true};
}

// Compile-time recursion that is not nesting: checking whether a repeated
// call can match the empty string follows the chain of calls, group 2001
// calling 2000 down to group 1.
compile_case subroutine_chain() {
  constexpr int links = 2000;
  std::u16string pattern = u"(a)";
  for (int group = 1; group <= links; ++group) {
    const std::string call = "((?" + std::to_string(group) + "))";
    pattern += std::u16string(call.begin(), call.end());
  }
  const std::string repeated_call = "(?:(?" + std::to_string(links + 1) + "))*";
  return {"subroutine_chain", pattern + std::u16string(repeated_call.begin(), repeated_call.end()),
          u"b", false};
}

const std::vector<compile_case> compile_cases = {
    nested("Capturing", u"("),
    nested("NonCapturing", u"(?:"),
    nested("Atomic", u"(?>"),
    nested("Lookahead", u"(?=", u"a"),
    nested("Lookbehind", u"(?<=", u"a"),
    named_groups(),
    nested_with("ParenInClass", u"[)]", u")", deepest_nesting),
    nested_with("ParensInQuote", u"\\Q)))\\E", u")))", deepest_nesting),
    nested_with("EscapedParen", u"\\)", u")", deepest_nesting),
    nested_with("ControlParen", u"\\c)", u"i", deepest_nesting),  // \c) is ')' ^ 0x40
    nested_with("CommentEndingInBackslash", u"(?#\\)", u"", deepest_nesting),
    nested_with("CommentWithOpen", u"(?#()", u"", deepest_nesting),
    nested_with("ParensInClassAfterBracket", u"[]))]", u")"),
    nested_with("ParensInNegatedClassAfterBracket", u"[^]))]", u"x"),
    nested_with("ParenInQuoteInClass", u"[\\Q)]\\E]", u")"),
    nested_with("ParenAfterPosixClass", u"[[:alpha:])]", u")"),
    // "[[:a]" is no POSIX class (a ']' comes before ":]"): the class ends
    // there, and "[])]" is a class of ']' and ')'.
    nested_with("ParenAfterFailedPosixClass", u"[[:a]:][])]", u"a:])"),
    // PCRE skips \E and \Q\E at the start of a class, so the ']' after them
    // is literal and the class goes on past the ')'.
    nested_with("ParenInClassAfterEmptyQuote", u"[\\Q\\E])]", u")"),
    nested_with("ParenInClassAfterStrayEnd", u"[\\E])]", u")"),
    nested_with("ParenInNegatedClassAfterStrayEnd", u"[^\\E])]", u"x"),
    {"extended_comments",
     u"(?x)" + repeat(u"(#)\n", deepest_nesting) + u"a" + repeat(u")", deepest_nesting), u"a",
     true},
    // A verb's name runs to the next ')': this \Q quotes nothing.
    {"quote_in_verb_name",
     u"(*MARK:\\Q)" + repeat(u"(", deepest_nesting) + u"a" + repeat(u")", deepest_nesting), u"a",
     true},
    subroutine_chain(),
    // Auto-possessification looks past a* through every group that may be
    // empty, one recursion per group, up to PCRE's bound of 1000.
    {"possessive_check_chain", u"a*" + repeat(u"(?:|b)", 1000) + u"c", u"x", false},
};

class compile_stack_test : public testing::TestWithParam<std::tuple<std::size_t, compile_case>> {};

// Every pattern compiles on every stack: where the host's thread is short of
// stack, compiling moves to a thread with a larger one.
TEST_P(compile_stack_test, compiles_on_every_stack_and_answers_without_overflowing_it) {
  const std::size_t stack_size = std::get<0>(GetParam());
  const compile_case& c = std::get<1>(GetParam());
  const std::string report = report_from_child_thread(stack_size, [&]() -> std::string {
    const auto pattern = compiled_pattern::create(c.pattern, pattern_option::ignore_case);
    try {
      const bool answer = pattern->is_match(c.subject);
      // On a small stack the match itself may outgrow the thread and answer
      // false; a limit never makes a match up.
      if (answer == c.matches || (!answer && stack_size < windows_stack)) return "";
      return std::string("compiled, but answered ") + (answer ? "true" : "false");
    } catch (const regex_error& refusal) {
      return std::string("refused: ") + refusal.what();
    }
  });
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(threads, compile_stack_test,
                         testing::Combine(testing::Values(small_stack, medium_stack, windows_stack,
                                                          large_stack),
                                          testing::ValuesIn(compile_cases)),
                         [](const auto& info) {
                           return stack_name(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A statement may be stepped on one thread and then on another, so a cached
// pattern compiled on an ordinary stack can reach a small one. Moving to the
// JIT, after a number of match tests, compiles the pattern again there, and
// that too recurses once per nesting level. Whatever the thread, the answers
// of one pattern to one subject stay the same.
class jit_stack_test : public testing::TestWithParam<std::size_t> {};

TEST_P(jit_stack_test, pattern_compiled_on_an_ordinary_stack_moves_to_the_jit_on_a_smaller_one) {
  const std::u16string nested_pattern =
      repeat(u"(", deepest_nesting) + u"a" + repeat(u")", deepest_nesting);
  std::unique_ptr<compiled_pattern> pattern;
  const auto compile_on_main_thread = [&]() -> std::string {
    pattern = compiled_pattern::create(
        nested_pattern, pattern_option::ignore_case | pattern_option::jit_when_reused);
    return pattern->is_match(u"aa") ? "" : "no match on the main thread";
  };
  const std::string report = report_from_child_thread(
      GetParam(),
      [&]() -> std::string {
        const bool answer = pattern->is_match(u"aa");
        for (int test = 2; test <= 40; ++test) {
          if (pattern->is_match(u"aa") != answer)
            return "answer changed at test " + std::to_string(test);
        }
        return "";
      },
      compile_on_main_thread);
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(threads, jit_stack_test, testing::Values(small_stack, medium_stack),
                         [](const auto& info) { return stack_name(info.param); });

// The JIT compiler recurses once per group with an empty alternative, some
// 630 KiB for 5,000 of them, with no nesting and no subroutine call; the
// interpreter runs into its match limit on this pattern at once, which sends
// it to the JIT on the first test. 560 KiB is between the amount a compile may
// take in place and what this JIT step needs.
class jit_compile_stack_test : public testing::TestWithParam<std::size_t> {};

TEST_P(jit_compile_stack_test,
       many_empty_alternatives_move_to_the_jit_without_overflowing_the_stack) {
  const std::u16string pattern_text = repeat(u"(?:|)", 5000);
  const std::string report = report_from_child_thread(GetParam(), [&]() -> std::string {
    const auto pattern = compiled_pattern::create(
        pattern_text, pattern_option::ignore_case | pattern_option::jit_when_reused);
    for (int test = 1; test <= 20; ++test) {
      if (pattern->is_match(u"xyz"))
        return "an empty-only pattern matched at test " + std::to_string(test);
    }
    return "";
  });
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(threads, jit_compile_stack_test,
                         testing::Values(small_stack, medium_stack, 560 * KiB, windows_stack,
                                         large_stack),
                         [](const auto& info) { return stack_name(info.param); });

// A coroutine runs on a stack of its own that the thread's bounds do not
// cover and nothing reports: a deep match there takes little of it, and gets
// the full answer. The (* keeps the pattern on the interpreter.
ucontext_t coroutine_caller;
ucontext_t coroutine;
std::string coroutine_report;

void run_coroutine() {
  const auto pattern = compiled_pattern::create(u"(*UCP)(a|b)*$", pattern_option::ignore_case);
  const std::u16string deep = repeat(u"ab", 1000);
  const bool short_answer = pattern->is_match(u"abab");
  const bool deep_answer = pattern->is_match(deep);
  coroutine_report = !short_answer  ? "a short subject did not match"
                     : !deep_answer ? "a match 4,000 levels deep answered false"
                                    : "";
  swapcontext(&coroutine, &coroutine_caller);
}

TEST(coroutine_stack, deep_match_on_a_stack_outside_the_threads_bounds_gets_the_full_answer) {
  const std::string report = report_from_child_thread(large_stack, []() -> std::string {
    std::vector<char> stack(16 * KiB);
    getcontext(&coroutine);
    coroutine.uc_stack.ss_sp = stack.data();
    coroutine.uc_stack.ss_size = stack.size();
    coroutine.uc_link = nullptr;
    makecontext(&coroutine, run_coroutine, 0);
    coroutine_report = "the coroutine did not run";
    swapcontext(&coroutine_caller, &coroutine);
    return coroutine_report;
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace regex_ext
