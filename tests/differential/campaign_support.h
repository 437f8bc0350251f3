// What the campaigns over the library's first uses and its prefilter share:
// their options, the cases spread over threads, the text the library's
// engine reads for a host text, and the differences found, shrunk, counted
// and printed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "minimizer.h"
#include "raw_engines.h"

namespace regex_campaign {

struct campaign_settings {
  unsigned long cases = 100'000;
  unsigned long seed = 1;
  unsigned jobs = 4;
  unsigned show = 20;
};

// --cases N --seed S --jobs J --show K, in any order; exits with status 2
// on any other word.
campaign_settings parse_settings(int argc, char** argv);

bool all_ascii(std::string_view text) noexcept;

// The text the library's engine reads for a host text: up to its first
// zero byte, ill-formed bytes repaired.
std::string repaired(const std::string& host_text);

// PCRE's answer, as the library's should read: "0" for an empty engine
// text (the library compiles nothing for it), "error" where the pattern did
// not compile, else the interpreter's "1" or "0".
std::string raw_answer(raw_engines& engines, bool compiled, const std::string& engine_text);

// Whether the library's answer ("1", "0" or "error: " and its message) is
// PCRE's.
bool same(const std::string& library, const std::string& raw);

// Differences by kind and shrunk pattern: how many shrank to it, and the
// first input that did.
class difference_log {
 public:
  void record(const std::string& kind, const reproduction& input,
              const std::function<bool(const reproduction&)>& still_fails);
  void add(const difference_log& other);
  unsigned long count() const noexcept { return count_; }
  // The first `show` of them, escaped.
  void print(unsigned show) const;

 private:
  unsigned long count_ = 0;
  std::map<std::string, std::pair<unsigned long, reproduction>> shown_;
};

// Runs run_case(seed, i, counts) for every case i on the settings' threads,
// each with counts of its own, and gives their sum (Tally::add).
template <class Tally, class RunCase>
Tally run_cases(const campaign_settings& chosen, RunCase run_case) {
  std::vector<Tally> per_job(chosen.jobs);
  std::vector<std::thread> workers;
  for (unsigned job = 0; job < chosen.jobs; ++job) {
    workers.emplace_back([&, job] {
      for (unsigned long i = job; i < chosen.cases; i += chosen.jobs) {
        run_case(chosen.seed, i, per_job[job]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  Tally total;
  for (const Tally& counts : per_job) total.add(counts);
  return total;
}

}  // namespace regex_campaign
