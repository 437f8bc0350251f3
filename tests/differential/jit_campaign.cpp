// The JIT campaign: random patterns and subjects from pattern_grammar.h, each
// pattern matched against its subjects on PCRE's interpreter and on its JIT.
//
//   jit_campaign [--cases N] [--seed S] [--jobs J] [--mode raw|library|both|study]
//                [--show K] [--first F] [--case I]
//
// Case i is made from the seed and i alone, so --first F runs cases F to
// N - 1 as a longer run did, and --case I runs case I alone and prints its
// pattern and subjects first. A crash names the cases then running.
// raw: PCRE alone, pcre_exec without study data against pcre_exec with the
//   JIT's, under modest limits; an answer where either side hit a limit is
//   no disagreement. Disagreements here are PCRE's own, and show that the
//   inputs reach the constructs where the two engines part ways.
// library: the library's compiled_pattern moved to the JIT (warm-up tests
//   up to engine_settings::interpreted_tests_before_jit, then every subject)
//   against one that never moves, and that one against PCRE's interpreter
//   without study data (the library's start-up optimisations must change no
//   answer); for patterns the raw run saw through without a limit. Any
//   difference is a bug.
// study: PCRE's interpreter alone, without study data against with the
//   data pcre_study gives without the JIT (a bitmap of first characters, a
//   minimum subject length), under the same limits. PCRE documents that these
//   start-up optimisations can change the answer of patterns with (*COMMIT),
//   (*PRUNE), (*SKIP) or callouts, and there are more (study_constructs.h);
//   a shrunk disagreement that holds none of them makes the exit status 1
//   (only study mode runs then). Patterns whose bitmap lets a match start
//   at the LF of a CR LF but not at its CR, which the library leaves
//   unstudied (pcre_regex.h), are counted apart and not compared: they do
//   differ, and the library mode holds the library to PCRE there.
//
// Disagreements are shrunk to small reproductions and grouped by the shrunk
// pattern; the K largest groups of each kind are printed. The exit status is
// 1 when the library differed from its interpreter or from PCRE's
// interpreter without study data, when the JIT answered
// none of the library's tests after warm-up (as the engine reports, not as
// the policy would admit), or when studying changed an answer outside the
// constructs known to allow it; 0 otherwise.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/jit_policy.h"
#include "library_pair.h"
#include "minimizer.h"
#include "pattern_grammar.h"
#include "raw_engines.h"
#include "reading/pattern_facts.h"
#include "study_constructs.h"

namespace regex_campaign {
namespace {

constexpr int subjects_per_pattern = 8;
// Shrinking costs some hundred compiles; beyond this many disagreements of a
// kind, the rest are only counted.
constexpr unsigned long most_shrunk = 5'000;

struct settings {
  unsigned long cases = 100'000;
  unsigned long seed = 1;
  unsigned jobs = 4;
  bool raw = true;
  bool library = true;
  bool study = false;
  unsigned show = 40;
  // Cases run from here up to `cases`.
  unsigned long first = 0;
  // With --case: only this case, its pattern and subjects printed first.
  long only_case = -1;
};

// The case each worker is on, for the crash report.
constexpr unsigned most_jobs = 64;
std::atomic<long> current_case[most_jobs];

// The input the crashing thread was matching while shrinking, whose
// pattern and subject the crash report prints as they are.
thread_local const struct reproduction* shrinking = nullptr;

// A crash inside PCRE or the library names the cases then running, which
// --case replays, and the input being shrunk, if any; the signal is then
// raised again to end the program.
void report_crash(int signal) {
  static const char heading[] = "jit_campaign: crashed; cases running:";
  (void)!write(2, heading, sizeof heading - 1);
  for (const std::atomic<long>& running : current_case) {
    long index = running.load();
    if (index < 0) continue;
    char digits[24];
    int at = sizeof digits;
    digits[--at] = ' ';
    do digits[--at] = static_cast<char>('0' + index % 10);
    while ((index /= 10) > 0);
    digits[--at] = ' ';
    (void)!write(2, digits + at, sizeof digits - at);
  }
  (void)!write(2, "\n", 1);
  if (shrinking != nullptr) {
    static const char pattern[] = "while shrinking: pattern ";
    static const char subject[] = "\nsubject ";
    (void)!write(2, pattern, sizeof pattern - 1);
    (void)!write(2, shrinking->pattern.data(), shrinking->pattern.size());
    (void)!write(2, subject, sizeof subject - 1);
    (void)!write(2, shrinking->subject.data(), shrinking->subject.size());
    (void)!write(2, "\n", 1);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

struct disagreement_class {
  unsigned long count = 0;
  reproduction example;
  std::string answers;  // "interpreter/JIT", or "unstudied/studied"
};

struct tally {
  unsigned long patterns = 0;
  unsigned long compiled = 0;
  unsigned long with_jit_code = 0;
  unsigned long raw_tests = 0;
  unsigned long limit_stops = 0;
  unsigned long empty_jit_matches = 0;
  unsigned long raw_disagreements = 0;
  unsigned long raw_disagreeing_patterns = 0;
  unsigned long library_patterns = 0;
  unsigned long library_tests = 0;
  unsigned long policy_jit_patterns = 0;
  unsigned long policy_jit_tests = 0;
  unsigned long jit_answered_tests = 0;
  unsigned long library_differences = 0;
  // The library's interpreted answers against PCRE's interpreter without
  // study data: what the library's start-up optimisations must not change.
  unsigned long unstudied_tests = 0;
  unsigned long unstudied_differences = 0;
  unsigned long studied_patterns = 0;     // those pcre_study found something for
  unsigned long crlf_start_patterns = 0;  // of those, the ones the library leaves unstudied
  unsigned long study_tests = 0;
  unsigned long study_limit_stops = 0;
  unsigned long study_disagreements = 0;
  unsigned long study_disagreeing_patterns = 0;
  std::map<std::string, disagreement_class> raw_classes;
  std::map<std::string, disagreement_class> library_classes;
  // Differences while both copies were still on the interpreter, unshrunk.
  std::map<std::string, disagreement_class> warm_up_classes;
  // The library's interpreter against PCRE unstudied, unshrunk.
  std::map<std::string, disagreement_class> unstudied_classes;
  std::map<std::string, disagreement_class> study_classes;
  unsigned long raw_unshrunk = 0;
  unsigned long library_unshrunk = 0;
  unsigned long study_unshrunk = 0;

  void add(const tally& other) {
    patterns += other.patterns;
    compiled += other.compiled;
    with_jit_code += other.with_jit_code;
    raw_tests += other.raw_tests;
    limit_stops += other.limit_stops;
    empty_jit_matches += other.empty_jit_matches;
    raw_disagreements += other.raw_disagreements;
    raw_disagreeing_patterns += other.raw_disagreeing_patterns;
    library_patterns += other.library_patterns;
    library_tests += other.library_tests;
    policy_jit_patterns += other.policy_jit_patterns;
    policy_jit_tests += other.policy_jit_tests;
    jit_answered_tests += other.jit_answered_tests;
    library_differences += other.library_differences;
    unstudied_tests += other.unstudied_tests;
    unstudied_differences += other.unstudied_differences;
    studied_patterns += other.studied_patterns;
    crlf_start_patterns += other.crlf_start_patterns;
    study_tests += other.study_tests;
    study_limit_stops += other.study_limit_stops;
    study_disagreements += other.study_disagreements;
    study_disagreeing_patterns += other.study_disagreeing_patterns;
    raw_unshrunk += other.raw_unshrunk;
    library_unshrunk += other.library_unshrunk;
    study_unshrunk += other.study_unshrunk;
    merge(raw_classes, other.raw_classes);
    merge(library_classes, other.library_classes);
    merge(warm_up_classes, other.warm_up_classes);
    merge(unstudied_classes, other.unstudied_classes);
    merge(study_classes, other.study_classes);
  }

  // Shrunk disagreements without a construct with which studying is known
  // to change an answer; each unshrunk one counts too, as it is unexplained.
  unsigned long unexplained_study_classes() const {
    unsigned long unexplained = study_unshrunk;
    for (const auto& [pattern, found] : study_classes)
      unexplained += (study_constructs_in(pattern) & answer_changing_constructs) == 0;
    return unexplained;
  }

  static void merge(std::map<std::string, disagreement_class>& into,
                    const std::map<std::string, disagreement_class>& from) {
    for (const auto& [key, found] : from) {
      disagreement_class& known = into[key];
      if (known.count == 0)
        known = found;
      else
        known.count += found.count;
    }
  }
};

// Whether raw PCRE still disagrees on an input, as shrinking asks.
bool raw_disagrees(const reproduction& input) {
  shrinking = &input;
  raw_engines engines;
  if (input.subject.empty() || !engines.compile(input.pattern) || !engines.has_jit()) return false;
  return disagree(engines.run_interpreter(input.subject), engines.run_jit(input.subject));
}

bool study_disagrees(const reproduction& input) {
  shrinking = &input;
  raw_engines engines;
  if (input.subject.empty() || !engines.compile(input.pattern, study_for::interpreter)) {
    return false;
  }
  return disagree(engines.run_interpreter(input.subject), engines.run_studied(input.subject));
}

bool library_differs(const reproduction& input) {
  shrinking = &input;
  if (input.subject.empty() || input.pattern.find('\0') != std::string::npos) return false;
  raw_engines engines;
  if (!engines.compile(input.pattern)) return false;
  // Shrinking must not wander into inputs where a limit decides.
  if (engines.run_interpreter(input.subject).stopped_at_limit()) return false;
  // Nor run PCRE's JIT where the library would not (see run_case).
  if (engines.library_runs_jit(input.pattern) && engines.run_jit(input.subject).stopped_at_limit())
    return false;
  return jit_tier_differs(input.pattern, input.subject);
}

void record(std::map<std::string, disagreement_class>& classes, unsigned long& unshrunk,
            reproduction input, const std::function<bool(const reproduction&)>& still_fails,
            const std::function<std::string(const reproduction&)>& answers) {
  if (classes.size() + unshrunk >= most_shrunk) {
    ++unshrunk;
    return;
  }
  reproduction shrunk = minimize(std::move(input), still_fails);
  disagreement_class& known = classes[shrunk.pattern];
  if (known.count++ == 0) {
    known.example = shrunk;
    known.answers = answers(shrunk);
  }
}

std::string raw_answers(const reproduction& input) {
  raw_engines engines;
  engines.compile(input.pattern);
  const exec_result interpreter = engines.run_interpreter(input.subject);
  const exec_result jit = engines.run_jit(input.subject);
  return std::to_string(interpreter.matched()) + "/" + std::to_string(jit.matched()) +
         (jit.empty_match ? " (empty JIT match)" : "");
}

std::string study_answers(const reproduction& input) {
  raw_engines engines;
  engines.compile(input.pattern, study_for::interpreter);
  return std::to_string(engines.run_interpreter(input.subject).matched()) + "/" +
         std::to_string(engines.run_studied(input.subject).matched());
}

std::string library_answers(const reproduction& input) {
  library_pair pair(input.pattern);
  for (int n = 0; n < tests_on_the_interpreter; ++n) pair.test(input.subject);
  const answer_pair last = pair.test(input.subject);
  return last.interpreter + "/" + last.jit_tier;
}

std::string escaped(const std::string& text) {
  std::string result;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::string_view rest(text.data() + at, text.size() - at);
    char buffer[8];
    if (byte == '\n')
      result += "\\n";
    else if (byte == '\r')
      result += "\\r";
    else if (byte == '\t')
      result += "\\t";
    else if (byte < 0x20)
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte), result += buffer;
    else if (rest.starts_with("\xC2\x85"))
      result += "<NEL>", at += 1;
    else if (rest.starts_with("\xE2\x80\xA8"))
      result += "<LS>", at += 2;
    else if (rest.starts_with("\xE2\x80\xA9"))
      result += "<PS>", at += 2;
    else
      result += text[at];
  }
  return result;
}

// Study mode: the interpreter without and with pcre_study's data.
void run_study_case(const std::string& pattern, const std::vector<std::string>& subjects,
                    raw_engines& engines, tally& counts) {
  if (!engines.compile(pattern, study_for::interpreter)) return;
  ++counts.compiled;
  if (!engines.has_study_data()) return;
  ++counts.studied_patterns;
  if (engines.study_starts_inside_crlf()) {
    ++counts.crlf_start_patterns;
    return;
  }
  bool disagreed = false;
  for (const std::string& subject : subjects) {
    const exec_result plain = engines.run_interpreter(subject);
    const exec_result studied = engines.run_studied(subject);
    ++counts.study_tests;
    counts.study_limit_stops += plain.stopped_at_limit() || studied.stopped_at_limit();
    if (!disagree(plain, studied)) continue;
    ++counts.study_disagreements;
    disagreed = true;
    record(counts.study_classes, counts.study_unshrunk, {pattern, subject}, study_disagrees,
           study_answers);
  }
  counts.study_disagreeing_patterns += disagreed;
}

void run_case(const settings& how, unsigned long index, raw_engines& engines, tally& counts) {
  regex_grammar::random_choices choices(how.seed * 0x9E3779B97F4A7C15ull + index);
  regex_grammar::pattern_maker<regex_grammar::random_choices> maker(choices);
  const std::string pattern = maker.pattern();
  std::vector<std::string> subjects;
  for (int n = 0; n < subjects_per_pattern; ++n) subjects.push_back(maker.subject());
  if (how.only_case >= 0) {
    std::printf("case %lu: pattern %s\n", index, escaped(pattern).c_str());
    for (const std::string& subject : subjects)
      std::printf("  subject %s\n", escaped(subject).c_str());
    std::fflush(stdout);
  }

  ++counts.patterns;
  if (how.study) {
    run_study_case(pattern, subjects, engines, counts);
    return;
  }
  if (!engines.compile(pattern)) return;
  ++counts.compiled;
  counts.with_jit_code += engines.has_jit();

  // Whether the library's JIT really answers is the policy's call, on top
  // of PCRE's having made code.
  const regex_ext::jit_policy policy =
      regex_ext::jit_policy::for_pattern(regex_ext::read_pattern_facts(pattern), engines.code());
  const bool on_jit = engines.has_jit() && policy.allows_jit();
  // PCRE 8.39's JIT crashes on some patterns the policy keeps off it (seed
  // 3921, case 598176: a recursion inside a lookahead): the library's mode
  // alone runs it only where the library would.
  const bool raw_jit_runs = engines.has_jit() && (how.raw || on_jit);

  bool limit_reached = false;
  bool disagreed = false;
  std::vector<exec_result> unstudied;
  for (const std::string& subject : subjects) {
    const exec_result interpreter = engines.run_interpreter(subject);
    unstudied.push_back(interpreter);
    limit_reached |= interpreter.stopped_at_limit();
    if (!raw_jit_runs) continue;
    const exec_result jit = engines.run_jit(subject);
    limit_reached |= jit.stopped_at_limit();
    counts.limit_stops += interpreter.stopped_at_limit() || jit.stopped_at_limit();
    counts.empty_jit_matches += jit.empty_match;
    ++counts.raw_tests;
    if (how.raw && disagree(interpreter, jit)) {
      ++counts.raw_disagreements;
      disagreed = true;
      record(counts.raw_classes, counts.raw_unshrunk, {pattern, subject}, raw_disagrees,
             raw_answers);
    }
  }
  counts.raw_disagreeing_patterns += disagreed;
  if (!how.library || limit_reached) return;

  ++counts.library_patterns;
  counts.policy_jit_patterns += on_jit;
  // The warm-up tests run on the interpreter and are compared as well: a
  // difference there would be a bug of another kind.
  library_pair pair(pattern);
  for (std::size_t n = 0; n < tests_on_the_interpreter + subjects.size(); ++n) {
    const std::string& subject = subjects[n % subjects.size()];
    const bool after_warm_up = n >= static_cast<std::size_t>(tests_on_the_interpreter);
    if (after_warm_up) {
      ++counts.library_tests;
      counts.policy_jit_tests += on_jit && policy.allows_subject(subject);
    }
    const answer_pair answers = pair.test(subject);
    if (after_warm_up) counts.jit_answered_tests += answers.jit_answered;
    // The copy that stays on the interpreter answers as PCRE without study
    // data, wherever the library compiled the pattern (it refuses \C).
    if (answers.interpreter == "0" || answers.interpreter == "1") {
      ++counts.unstudied_tests;
      const std::string unstudied_answer = unstudied[n % subjects.size()].matched() ? "1" : "0";
      if (answers.interpreter != unstudied_answer) {
        ++counts.unstudied_differences;
        disagreement_class& seen = counts.unstudied_classes[pattern];
        if (seen.count++ == 0) {
          seen.example = {pattern, subject};
          seen.answers = unstudied_answer + "/" + answers.interpreter;
        }
      }
    }
    if (!answers.differ()) continue;
    ++counts.library_differences;
    if (after_warm_up) {
      record(counts.library_classes, counts.library_unshrunk, {pattern, subject}, library_differs,
             library_answers);
    } else {
      disagreement_class& seen = counts.warm_up_classes[pattern];
      if (seen.count++ == 0) {
        seen.example = {pattern, subject};
        seen.answers =
            answers.interpreter + "/" + answers.jit_tier + " at test " + std::to_string(n + 1);
      }
    }
  }
}

void print_classes(const char* title, const std::map<std::string, disagreement_class>& classes,
                   unsigned long unshrunk, unsigned show) {
  std::vector<const disagreement_class*> order;
  for (const auto& entry : classes) order.push_back(&entry.second);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->count > b->count; });
  std::printf("%s: %zu shrunk patterns%s\n", title, classes.size(),
              unshrunk ? (", " + std::to_string(unshrunk) + " more not shrunk").c_str() : "");
  std::printf("  %8s  %-16s  %-40s  %s\n", "count", "answers", "pattern", "subject");
  for (std::size_t n = 0; n < order.size() && n < show; ++n) {
    std::printf("  %8lu  %-16s  %-40s  %s\n", order[n]->count, order[n]->answers.c_str(),
                escaped(order[n]->example.pattern).c_str(),
                escaped(order[n]->example.subject).c_str());
  }
}

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: jit_campaign [--cases N] [--seed S] [--jobs J] [--mode raw|library|both|study] "
      "[--show K] [--first F] [--case I]\n");
  std::exit(2);
}

settings read_settings(int argc, char** argv) {
  settings how;
  for (int at = 1; at < argc; at += 2) {
    if (at + 1 >= argc) usage();
    const std::string name = argv[at];
    const char* value = argv[at + 1];
    if (name == "--cases")
      how.cases = std::strtoul(value, nullptr, 10);
    else if (name == "--seed")
      how.seed = std::strtoul(value, nullptr, 10);
    else if (name == "--jobs")
      how.jobs = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (name == "--show")
      how.show = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (name == "--case")
      how.only_case = std::strtol(value, nullptr, 10);
    else if (name == "--first")
      how.first = std::strtoul(value, nullptr, 10);
    else if (name == "--mode" && std::strcmp(value, "raw") == 0)
      how.library = false;
    else if (name == "--mode" && std::strcmp(value, "library") == 0)
      how.raw = false;
    else if (name == "--mode" && std::strcmp(value, "both") == 0)
      how.raw = how.library = true;
    else if (name == "--mode" && std::strcmp(value, "study") == 0)
      how.raw = how.library = false, how.study = true;
    else
      usage();
  }
  if (how.jobs == 0 || how.jobs > most_jobs) usage();
  if (how.only_case >= 0) {
    how.first = static_cast<unsigned long>(how.only_case);
    how.cases = how.first + 1;
    how.jobs = 1;
  }
  return how;
}

}  // namespace
}  // namespace regex_campaign

int main(int argc, char** argv) {
  using namespace regex_campaign;
  const settings how = read_settings(argc, argv);

  std::atomic<unsigned long> next{0};
  constexpr unsigned long batch = 256;
  tally total;
  std::mutex total_lock;
  std::vector<std::thread> workers;
  for (std::atomic<long>& running : current_case) running = -1;
  std::signal(SIGSEGV, report_crash);
  std::signal(SIGBUS, report_crash);
  std::signal(SIGABRT, report_crash);
  next = how.first;
  for (unsigned job = 0; job < how.jobs; ++job) {
    workers.emplace_back([&, job] {
      raw_engines engines;
      tally counts;
      for (unsigned long first; (first = next.fetch_add(batch)) < how.cases;) {
        for (unsigned long index = first; index < first + batch && index < how.cases; ++index) {
          current_case[job] = static_cast<long>(index);
          run_case(how, index, engines, counts);
        }
      }
      const std::lock_guard<std::mutex> hold(total_lock);
      total.add(counts);
    });
  }
  for (std::thread& worker : workers) worker.join();

  if (how.study) {
    std::printf(
        "jit_campaign: %lu patterns (seed %lu): %lu compiled, %lu with study data (%lu left "
        "unstudied for where they start in a CR LF)\n"
        "study: %lu tests without and with it, %lu stopped at a limit; %lu disagreements in %lu "
        "patterns\n",
        total.patterns, how.seed, total.compiled, total.studied_patterns, total.crlf_start_patterns,
        total.study_tests, total.study_limit_stops, total.study_disagreements,
        total.study_disagreeing_patterns);
    // The constructs each shrunk disagreement still holds.
    std::map<std::string, std::pair<unsigned long, unsigned long>> by_construct;
    for (const auto& [pattern, found] : total.study_classes) {
      auto& [shrunk, disagreements] =
          by_construct[study_construct_names(study_constructs_in(pattern))];
      ++shrunk;
      disagreements += found.count;
    }
    std::printf("shrunk disagreements by the constructs they hold:\n");
    for (const auto& [constructs, counts] : by_construct) {
      std::printf("  %8lu shrunk, %8lu disagreements: %s\n", counts.first, counts.second,
                  constructs.c_str());
    }
    print_classes("study disagreements (unstudied/studied)", total.study_classes,
                  total.study_unshrunk, how.show);
    const unsigned long unexplained = total.unexplained_study_classes();
    std::printf("%lu disagreements hold none of %s\n", unexplained,
                study_construct_names(answer_changing_constructs).c_str());
    return unexplained == 0 ? 0 : 1;
  }
  std::printf(
      "jit_campaign: %lu patterns (seed %lu): %lu compiled, %lu with JIT code\n"
      "raw PCRE: %lu tests on both engines, %lu stopped at a limit, %lu empty JIT matches; "
      "%lu disagreements in %lu patterns\n",
      total.patterns, how.seed, total.compiled, total.with_jit_code, total.raw_tests,
      total.limit_stops, total.empty_jit_matches, total.raw_disagreements,
      total.raw_disagreeing_patterns);
  if (how.library) {
    std::printf(
        "library: %lu patterns, %lu tests after warm-up; jit_policy admits %lu patterns and %lu "
        "tests to the JIT; %lu differences from the interpreter\n"
        "library: the JIT answered %lu tests after warm-up\n"
        "library: its interpreter answered %lu tests, %lu of them otherwise than PCRE's "
        "interpreter without study data\n",
        total.library_patterns, total.library_tests, total.policy_jit_patterns,
        total.policy_jit_tests, total.library_differences, total.jit_answered_tests,
        total.unstudied_tests, total.unstudied_differences);
  }
  if (how.raw) print_classes("raw disagreements", total.raw_classes, total.raw_unshrunk, how.show);
  if (how.library) {
    print_classes("library differences", total.library_classes, total.library_unshrunk, how.show);
    if (!total.warm_up_classes.empty()) {
      print_classes("differences during the warm-up", total.warm_up_classes, 0, how.show);
    }
    if (!total.unstudied_classes.empty()) {
      print_classes("the library's interpreter against PCRE unstudied (unstudied/library)",
                    total.unstudied_classes, 0, how.show);
    }
  }
  // A campaign in which the JIT answered nothing compared the interpreter
  // with itself, whatever the policy admits.
  const bool jit_unheard = how.library && total.library_tests > 0 && total.jit_answered_tests == 0;
  if (jit_unheard) std::printf("library: the JIT answered no test: nothing was compared\n");
  return total.library_differences == 0 && total.unstudied_differences == 0 && !jit_unheard ? 0 : 1;
}
