// The literal prefilter campaign: random patterns, each against random
// subjects, with the prefilter and without it.
//
//   prefilter_campaign [--cases N] [--seed S] [--jobs J] [--show K]
//
// Three patterns in four come from literal_grammar.h (literals, their
// escapes, alternations, k and s beside U+212A and U+017F, anchors), one
// from the JIT campaign's grammar over all of PCRE's syntax; each case has
// eight subjects, half of them all ASCII, some of the others with
// ill-formed bytes or a zero byte, as a host hands them over; the library
// matches a subject as such a host text and PCRE the repaired text the
// library's engine reads. Case i is made from the seed and i alone.
//
// Without the prefilter is PCRE itself (raw_engines.h: pcre_exec on the
// interpreter and on the JIT, modest limits). Two things are checked:
// - wherever the condition derived from the pattern rules a subject out,
//   as host bytes or repaired, neither engine matches the repaired text,
//   and wherever it finds the subject certain to match, both do;
// - the library's compiled pattern, which runs the prefilter before its
//   interpreter, answers as the interpreter alone does, and raises exactly
//   for the patterns PCRE rejects.
// A subject on which the raw interpreter stops at a limit is counted apart
// and not compared. The library's answers are counted by who gave them, as
// its probed build reports: the engine or the prefilter. Differences are
// shrunk and printed; the exit status is 1 when there was any, and when
// either count is 0, since the library's side of the comparison then never
// met the engine or never met the prefilter.
#include <cstdio>
#include <exception>
#include <random>
#include <string>

#include "campaign_support.h"
#include "engine/engine_probe.h"
#include "grammar_pieces.h"
#include "literal_grammar.h"
#include "pattern/compiled_pattern.h"
#include "pattern_grammar.h"
#include "prefilter/literal_prefilter.h"
#include "raw_engines.h"

namespace regex_prefilter_campaign {
namespace {

using regex_campaign::all_ascii;
using regex_campaign::exec_result;
using regex_campaign::raw_answer;
using regex_campaign::raw_engines;
using regex_campaign::repaired;
using regex_campaign::reproduction;
using regex_campaign::same;

constexpr int subjects_per_case = 8;

struct tally {
  unsigned long cases = 0;
  unsigned long compiled = 0;
  unsigned long with_condition = 0;  // the pattern gave a condition
  unsigned long tests = 0;
  unsigned long ascii_tests = 0;
  unsigned long ruled_out = 0;          // subjects the condition ruled out
  unsigned long ruled_out_ascii = 0;    // of them all ASCII
  unsigned long certain = 0;            // subjects it found certain to match
  unsigned long limit_stops = 0;        // not compared
  unsigned long engine_answered = 0;    // the library's answers from its engine
  unsigned long prefilter_decided = 0;  // and from its prefilter
  regex_campaign::difference_log differences;

  void add(const tally& other) {
    cases += other.cases;
    compiled += other.compiled;
    with_condition += other.with_condition;
    tests += other.tests;
    ascii_tests += other.ascii_tests;
    ruled_out += other.ruled_out;
    ruled_out_ascii += other.ruled_out_ascii;
    certain += other.certain;
    limit_stops += other.limit_stops;
    engine_answered += other.engine_answered;
    prefilter_decided += other.prefilter_decided;
    differences.add(other.differences);
  }
};

// Whether the condition gives this answer for the host text, as it is or
// repaired.
bool answers(const regex_ext::literal_condition& condition, const std::string& host_text,
             const std::string& engine_text, regex_ext::literal_answer answer) {
  return regex_ext::answer_from_literals(condition, host_text) == answer ||
         regex_ext::answer_from_literals(condition, engine_text) == answer;
}

bool ruled_out(const regex_ext::literal_condition& condition, const std::string& host_text,
               const std::string& engine_text) {
  return answers(condition, host_text, engine_text, regex_ext::literal_answer::no_match);
}

bool found_certain(const regex_ext::literal_condition& condition, const std::string& host_text,
                   const std::string& engine_text) {
  return answers(condition, host_text, engine_text, regex_ext::literal_answer::match);
}

// The prefilter rules the subject out where an engine matches it, or finds
// it certain where an engine does not match it.
bool prefilter_unsound(const reproduction& input) {
  raw_engines engines;
  const std::string engine_text = repaired(input.subject);
  if (engine_text.empty() || !engines.compile(input.pattern)) return false;
  const regex_ext::literal_condition condition = regex_ext::derive_literal_condition(input.pattern);
  const bool jit_runs = engines.library_runs_jit(input.pattern);
  const exec_result interpreter = engines.run_interpreter(engine_text);
  const exec_result jit = jit_runs ? engines.run_jit(engine_text) : exec_result{-1, false};
  if (ruled_out(condition, input.subject, engine_text)) {
    return interpreter.matched() || jit.matched();
  }
  if (found_certain(condition, input.subject, engine_text)) {
    return !interpreter.matched() || (jit_runs && !jit.matched() && !jit.stopped_at_limit());
  }
  return false;
}

std::string library_answer(regex_ext::compiled_pattern& pattern, const std::string& subject) {
  try {
    return pattern.is_match_host_text(subject.c_str(), subject.size()) ? "1" : "0";
  } catch (const std::exception& failure) {
    return std::string("error: ") + failure.what();
  }
}

// The library, its prefilter derived (at a third match test), against PCRE.
bool library_differs(const reproduction& input) {
  raw_engines engines;
  const bool compiled = engines.compile(input.pattern);
  const std::string engine_text = repaired(input.subject);
  if (compiled && !engine_text.empty() && engines.run_interpreter(engine_text).stopped_at_limit()) {
    return false;
  }
  auto pattern = regex_ext::compiled_pattern::create_from_utf8(
      input.pattern, regex_ext::pattern_option::ignore_case);
  for (int test = 0; test < 3; ++test) library_answer(*pattern, "-");
  return !same(library_answer(*pattern, input.subject), raw_answer(engines, compiled, engine_text));
}

void run_case(unsigned long seed, unsigned long index, tally& counts) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ULL + index);
  literal_case_maker maker(random);
  std::string pattern;
  if (random() % 4 == 0) {
    regex_campaign::shared_choices choices{random};
    regex_grammar::pattern_maker<regex_campaign::shared_choices> broad(choices);
    pattern = broad.pattern();
    for (int n = 0; n < 3; ++n) maker.add_spelling(broad.subject());
  } else {
    pattern = maker.pattern();
  }
  ++counts.cases;

  raw_engines engines;
  const bool compiled = engines.compile(pattern);
  counts.compiled += compiled;
  const regex_ext::literal_condition condition =
      compiled ? regex_ext::derive_literal_condition(pattern) : regex_ext::literal_condition{};
  counts.with_condition +=
      condition.ascii_subject().contains_any || condition.ascii_subject().starts_with_any;
  auto library = regex_ext::compiled_pattern::create_from_utf8(
      pattern, regex_ext::pattern_option::ignore_case);

  for (int n = 0; n < subjects_per_case; ++n) {
    const std::string subject = maker.subject(n % 2 == 0);
    const std::string engine_text = repaired(subject);
    const bool ascii = all_ascii(subject);
    ++counts.tests;
    counts.ascii_tests += ascii;
    if (compiled && !engine_text.empty()) {
      const exec_result interpreter = engines.run_interpreter(engine_text);
      const bool jit_runs = engines.library_runs_jit(pattern);
      const exec_result jit = jit_runs ? engines.run_jit(engine_text) : exec_result{-1, false};
      if (interpreter.stopped_at_limit()) {
        ++counts.limit_stops;
        continue;
      }
      if (ruled_out(condition, subject, engine_text)) {
        ++counts.ruled_out;
        counts.ruled_out_ascii += ascii;
        if (interpreter.matched() || (jit.matched() && !jit.stopped_at_limit())) {
          counts.differences.record("prefilter", {pattern, subject}, prefilter_unsound);
        }
      } else if (found_certain(condition, subject, engine_text)) {
        ++counts.certain;
        if (!interpreter.matched() || (jit_runs && !jit.matched() && !jit.stopped_at_limit())) {
          counts.differences.record("prefilter", {pattern, subject}, prefilter_unsound);
        }
      }
    }
    // From the fourth test on, the library's prefilter is in place.
    const regex_ext::engine_answers before = regex_ext::answers_on_this_thread();
    const std::string answer = library_answer(*library, subject);
    const regex_ext::engine_answers after = regex_ext::answers_on_this_thread();
    counts.engine_answered += after.interpreter - before.interpreter + after.jit - before.jit;
    counts.prefilter_decided += after.prefilter - before.prefilter;
    if (!same(answer, raw_answer(engines, compiled, engine_text))) {
      counts.differences.record("library", {pattern, subject}, library_differs);
    }
  }
}

}  // namespace
}  // namespace regex_prefilter_campaign

int main(int argc, char** argv) {
  using namespace regex_prefilter_campaign;
  const regex_campaign::campaign_settings chosen = regex_campaign::parse_settings(argc, argv);
  const tally total = regex_campaign::run_cases<tally>(chosen, run_case);

  std::printf(
      "cases %lu (compiled %lu, with a condition %lu); subjects %lu (all ASCII %lu); ruled out "
      "by the prefilter %lu (all ASCII %lu), found certain to match %lu; stopped at a limit, not "
      "compared %lu; differences %lu\nlibrary: the engine answered %lu tests, the prefilter "
      "decided %lu\n",
      total.cases, total.compiled, total.with_condition, total.tests, total.ascii_tests,
      total.ruled_out, total.ruled_out_ascii, total.certain, total.limit_stops,
      total.differences.count(), total.engine_answered, total.prefilter_decided);
  // Without answers of both kinds, one side of the comparison never ran.
  const bool one_side_unheard = total.engine_answered == 0 || total.prefilter_decided == 0;
  if (one_side_unheard) {
    std::printf("library: %s no test: nothing was compared\n",
                total.engine_answered == 0 ? "the engine answered" : "the prefilter decided");
  }
  total.differences.print(chosen.show);
  return total.differences.count() == 0 && !one_side_unheard ? 0 : 1;
}
