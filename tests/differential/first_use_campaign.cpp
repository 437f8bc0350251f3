// The first-use campaign: random patterns, each against random subjects,
// every test the first use of its pattern in a connection's cache, judged by
// PCRE itself.
//
//   first_use_campaign [--cases N] [--seed S] [--jobs J] [--show K]
//
// Three patterns in four come from first_use_grammar.h (the surface a first
// use may answer without compiling, and its near misses), one in eight from
// literal_grammar.h and one in eight from the JIT campaign's grammar over
// all of PCRE's syntax. Each case has eight subjects, half of them all
// ASCII, half of them holding the pattern's literals, some of the others
// with ill-formed bytes or a zero byte, as a host hands them over. Case i is
// made from the seed and i alone.
//
// The library's side is regex()'s own: a pattern_cache with its options,
// asked with the pattern's and the subject's host bytes. Each subject meets
// a fresh cache, so that each test is a first use; then the case's subjects
// meet one cache in turn, so that the first use and the uses once the
// pattern is compiled are compared too. The judge is PCRE's interpreter
// (raw_engines.h), with the library's options, on the text the library's
// engine reads for the pattern and for the subject. Checked: the answers are
// equal, and the library raises regex_error exactly for the patterns PCRE
// refuses. A subject on which the judge stops at a limit is counted apart
// and not compared. The library's answers are counted by who gave them, as
// its probed build reports. Differences are shrunk and printed; the exit
// status is 1 when there was any, and when the engine or the literal
// condition of a pattern not compiled answered no test, since the
// comparison then never met that side of the library.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "campaign_support.h"
#include "engine/engine_probe.h"
#include "engine/pattern_types.h"
#include "first_use_grammar.h"
#include "grammar_pieces.h"
#include "literal_grammar.h"
#include "pattern/compiled_pattern.h"
#include "pattern/pattern_cache.h"
#include "pattern_grammar.h"
#include "raw_engines.h"
#include "reading/pattern_facts.h"

namespace regex_first_use_campaign {
namespace {

using regex_campaign::all_ascii;
using regex_campaign::raw_answer;
using regex_campaign::raw_engines;
using regex_campaign::repaired;
using regex_campaign::reproduction;
using regex_campaign::same;
using regex_ext::engine_answers;

constexpr int subjects_per_case = 8;
// As regex() makes a connection's cache in the build that ships.
constexpr regex_ext::pattern_option cache_options =
    regex_ext::pattern_option::ignore_case | regex_ext::pattern_option::jit_when_reused;

enum source { first_use_source, literal_source, broad_source, source_count };
constexpr const char* source_names[source_count] = {"first-use grammar", "literal grammar",
                                                    "full grammar"};

engine_answers operator+(const engine_answers& a, const engine_answers& b) {
  return {a.prefilter + b.prefilter, a.interpreter + b.interpreter, a.jit + b.jit,
          a.uncompiled_prefilter + b.uncompiled_prefilter};
}
engine_answers operator-(const engine_answers& a, const engine_answers& b) {
  return {a.prefilter - b.prefilter, a.interpreter - b.interpreter, a.jit - b.jit,
          a.uncompiled_prefilter - b.uncompiled_prefilter};
}

struct tally {
  unsigned long cases[source_count] = {};
  unsigned long compiled[source_count] = {};
  unsigned long tests = 0;
  unsigned long ascii_tests = 0;
  unsigned long limit_stops = 0;  // not compared
  engine_answers first_uses{};    // each test on a fresh cache
  engine_answers cached_uses{};   // a case's tests on one cache
  regex_campaign::difference_log differences;

  void add(const tally& other) {
    for (int n = 0; n < source_count; ++n) {
      cases[n] += other.cases[n];
      compiled[n] += other.compiled[n];
    }
    tests += other.tests;
    ascii_tests += other.ascii_tests;
    limit_stops += other.limit_stops;
    first_uses = first_uses + other.first_uses;
    cached_uses = cached_uses + other.cached_uses;
    differences.add(other.differences);
  }
};

// The cache's answer as regex() gives it: "1", "0", or the error it raises.
std::string library_answer(regex_ext::pattern_cache& cache, const std::string& pattern,
                           const std::string& subject) {
  std::unique_ptr<regex_ext::compiled_pattern> reusable;
  try {
    return cache.is_match_host_text(pattern.c_str(), pattern.size(), subject.c_str(),
                                    subject.size(), reusable)
               ? "1"
               : "0";
  } catch (const regex_ext::regex_error& failure) {
    return std::string("error: ") + failure.what();
  }
}

// Whether the judge compiles the pattern the library's engine reads for a
// host pattern. Two that PCRE compiles the library refuses by design, and
// so does the judge: the empty pattern, as a missing one, and one that
// holds the single-byte escape \C, as the library's reading of its items
// finds it (a reading tested on its own, and apart from what decides that
// a pattern certainly compiles).
bool judge_compiles(raw_engines& engines, const std::string& host_pattern) {
  const std::string engine_pattern = repaired(host_pattern);
  return !engine_pattern.empty() && engines.compile(engine_pattern) &&
         !regex_ext::read_pattern_facts(engine_pattern).single_byte_escape_at;
}

// Whether a fresh cache, after answering for the earlier subjects, answers
// for the input's subject otherwise than PCRE, which answers within its
// limits.
bool cache_differs(const reproduction& input, const std::vector<std::string>& earlier) {
  raw_engines engines;
  const bool compiled = judge_compiles(engines, input.pattern);
  const std::string engine_text = repaired(input.subject);
  if (compiled && !engine_text.empty() && engines.run_interpreter(engine_text).stopped_at_limit()) {
    return false;
  }
  regex_ext::pattern_cache cache(cache_options);
  for (const std::string& subject : earlier) library_answer(cache, input.pattern, subject);
  return !same(library_answer(cache, input.pattern, input.subject),
               raw_answer(engines, compiled, engine_text));
}

// The case's pattern and its source; subjects holding its literals come
// from the grammar it came from.
struct made_case {
  std::string pattern;
  source from;
  std::vector<std::string> subjects;
};

made_case make_case(std::mt19937_64& random) {
  first_use_maker maker(random);
  made_case made;
  const unsigned share = static_cast<unsigned>(random() % 8);
  if (share == 0) {
    regex_prefilter_campaign::literal_case_maker literals(random);
    made.pattern = literals.pattern();
    made.from = literal_source;
    for (int n = 0; n < subjects_per_case; ++n) {
      const bool ascii = n % 2 == 0;
      made.subjects.push_back(n % 4 < 2 ? literals.subject(ascii) : maker.subject(ascii, false));
    }
    return made;
  }
  if (share == 1) {
    regex_campaign::shared_choices choices{random};
    regex_grammar::pattern_maker<regex_campaign::shared_choices> broad(choices);
    made.pattern = broad.pattern();
    made.from = broad_source;
    for (int n = 0; n < 3; ++n) maker.add_spelling(broad.subject());
  } else {
    made.pattern = maker.pattern();
    made.from = first_use_source;
  }
  for (int n = 0; n < subjects_per_case; ++n) {
    made.subjects.push_back(maker.subject(n % 2 == 0, n % 4 < 2));
  }
  return made;
}

void run_case(unsigned long seed, unsigned long index, tally& counts) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ULL + index);
  const made_case made = make_case(random);
  const std::string& pattern = made.pattern;
  ++counts.cases[made.from];

  raw_engines engines;
  const bool compiled = judge_compiles(engines, pattern);
  counts.compiled[made.from] += compiled;

  std::vector<std::string> pcre_answers;
  for (const std::string& subject : made.subjects) {
    const std::string engine_text = repaired(subject);
    ++counts.tests;
    counts.ascii_tests += all_ascii(subject);
    if (compiled && !engine_text.empty() &&
        engines.run_interpreter(engine_text).stopped_at_limit()) {
      ++counts.limit_stops;
      pcre_answers.emplace_back();
      continue;
    }
    pcre_answers.push_back(raw_answer(engines, compiled, engine_text));
    const engine_answers before = regex_ext::answers_on_this_thread();
    regex_ext::pattern_cache fresh(cache_options);
    const std::string answer = library_answer(fresh, pattern, subject);
    counts.first_uses = counts.first_uses + (regex_ext::answers_on_this_thread() - before);
    if (!same(answer, pcre_answers.back())) {
      counts.differences.record("first use", {pattern, subject},
                                [](const reproduction& input) { return cache_differs(input, {}); });
    }
  }

  regex_ext::pattern_cache cache(cache_options);
  std::vector<std::string> earlier;
  for (int n = 0; n < subjects_per_case; ++n) {
    const std::string& subject = made.subjects[n];
    if (pcre_answers[n].empty()) continue;  // PCRE stopped at a limit
    const engine_answers before = regex_ext::answers_on_this_thread();
    const std::string answer = library_answer(cache, pattern, subject);
    counts.cached_uses = counts.cached_uses + (regex_ext::answers_on_this_thread() - before);
    if (!same(answer, pcre_answers[n])) {
      const std::string kind = "use " + std::to_string(earlier.size() + 1) +
                               " on one cache (case " + std::to_string(index) + ")";
      counts.differences.record(kind, {pattern, subject}, [&earlier](const reproduction& input) {
        return cache_differs(input, earlier);
      });
    }
    earlier.push_back(subject);
  }
}

void print_answers(const char* where, const engine_answers& answers) {
  std::printf("%s: uncompiled_prefilter %lu, prefilter %lu, interpreter %lu, jit %lu\n", where,
              answers.uncompiled_prefilter, answers.prefilter, answers.interpreter, answers.jit);
}

}  // namespace
}  // namespace regex_first_use_campaign

int main(int argc, char** argv) {
  using namespace regex_first_use_campaign;
  const regex_campaign::campaign_settings chosen = regex_campaign::parse_settings(argc, argv);
  const tally total = regex_campaign::run_cases<tally>(chosen, run_case);

  for (int n = 0; n < source_count; ++n) {
    std::printf("%s: %lu patterns, the judge compiled %lu and refused %lu\n", source_names[n],
                total.cases[n], total.compiled[n], total.cases[n] - total.compiled[n]);
  }
  std::printf(
      "subjects %lu (all ASCII %lu); stopped at a limit, not compared %lu; differences %lu\n",
      total.tests, total.ascii_tests, total.limit_stops, total.differences.count());
  print_answers("the library's answers, a fresh cache each", total.first_uses);
  print_answers("the library's answers, one cache a case", total.cached_uses);
  // Without answers of both kinds, one side of the comparison never ran.
  const engine_answers all = total.first_uses + total.cached_uses;
  const bool engine_unheard = all.interpreter + all.jit == 0;
  const bool uncompiled_unheard = all.uncompiled_prefilter == 0;
  if (engine_unheard) std::printf("library: the engine answered no test\n");
  if (uncompiled_unheard) {
    std::printf("library: no test was decided without compiling its pattern\n");
  }
  total.differences.print(chosen.show);
  return total.differences.count() == 0 && !engine_unheard && !uncompiled_unheard ? 0 : 1;
}
