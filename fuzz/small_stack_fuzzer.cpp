// A compiled pattern on a thread with a 64 KiB stack, against the same
// pattern on the 8 MiB main thread. Each input is a pattern and a subject
// (see fuzz_case.h); the subject is repeated into longer ones, and the same
// match tests run on each side, enough of them for the pattern to reach its
// JIT step.
//
// The small stack must not crash, and must answer and fail exactly as the
// large one does: the interpreter's depth comes from a budget of heap frames
// and the JIT's from a stack of its own, the same on both sides. Compiling and studying, which
// recurse once per nesting level, must find room too, however deep the pattern nests.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "fuzz_case.h"
#include "limit_probe.h"
#include "outcome.h"
#include "pattern/compiled_pattern.h"
#include "text/utf8_text.h"

namespace regex_fuzz {
namespace {

constexpr std::size_t small_stack_bytes = 64 * 1024;
constexpr std::size_t max_subject_bytes = 128;
// A cached pattern moves to the JIT at this match test.
constexpr std::size_t tests_before_jit = regex_ext::engine_settings::interpreted_tests_before_jit;

// Inputs that need more match steps than this at some start position are
// skipped (see needs_more_steps_than).
constexpr unsigned long max_match_steps = 20'000;

constexpr regex_ext::pattern_option library_options =
    regex_ext::pattern_option::ignore_case | regex_ext::pattern_option::jit_when_reused;

// The subject repeated 1, 2, 4 ... times, each cut at max_subject_bytes.
std::vector<std::string> repeated_subjects(const std::string& subject) {
  std::vector<std::string> subjects;
  std::string repeated = subject;
  while (true) {
    subjects.push_back(repeated.substr(0, max_subject_bytes));
    if (repeated.empty() || repeated.size() >= max_subject_bytes) break;
    repeated += repeated;
  }
  return subjects;
}

// The repeated subjects, then prefixes of the subject (cheap, and cutting
// multi-byte sequences) up to the JIT step, then the repeated subjects again.
std::vector<std::string> match_tests(const std::string& subject) {
  const std::vector<std::string> repeated = repeated_subjects(subject);
  std::vector<std::string> tests = repeated;
  for (std::size_t length = 1; tests.size() < tests_before_jit; ++length) {
    tests.push_back(subject.substr(0, length));
  }
  tests.insert(tests.end(), repeated.begin(), repeated.end());
  return tests;
}

struct run {
  const std::string* pattern;
  const std::vector<std::string>* subjects;
  std::vector<std::string> outcomes;

  void operator()() {
    auto compiled = regex_ext::compiled_pattern::create(regex_ext::utf8_to_text(pattern->c_str()),
                                                        library_options);
    for (const std::string& subject : *subjects) {
      outcomes.push_back(outcome_of(
          [&] { return compiled->is_match_host_text(subject.c_str(), subject.size()); }));
    }
  }
};

void* run_on_thread(void* work) {
  (*static_cast<run*>(work))();
  return nullptr;
}

void run_on_small_stack(run& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, small_stack_bytes);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, run_on_thread, &work) != 0) std::abort();
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

unsigned long skipped_as_costly = 0;

void print_summary() {
  std::fprintf(stderr, "small_stack_fuzzer: %lu skipped as costly\n", skipped_as_costly);
}

}  // namespace
}  // namespace regex_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(regex_fuzz::print_summary);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace regex_fuzz;

  const fuzz_case input = split_input(data, size);
  const std::vector<std::string> subjects = match_tests(input.subject);
  if (costly(input.pattern, subjects, max_match_steps)) {
    ++skipped_as_costly;
    return 0;
  }
  run large{&input.pattern, &subjects, {}};
  large();
  run small{&input.pattern, &subjects, {}};
  run_on_small_stack(small);

  for (std::size_t test = 0; test < subjects.size(); ++test) {
    const std::string& expected = large.outcomes[test];
    const std::string& actual = small.outcomes[test];
    if (actual == expected) continue;
    fail("match test " + std::to_string(test) + " on the small stack answered " + actual +
             ", on the main thread " + expected,
         input.pattern, subjects[test]);
  }
  return 0;
}
