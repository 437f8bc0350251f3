// The benchmark's figures per workload, the targets they are read against,
// and their two forms: tables for people and JSON for tools.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace regex_bench {

// Another extension's figures for one workload. Its count may differ from
// regex()'s: it is another engine, and that is reported, not judged.
struct peer_figures {
  std::string name;
  long long matches = 0;
  std::vector<double> ns;  // nanoseconds per row, one entry per timed round
  std::string skipped;     // why it has no figures: its error, or too many patterns
  std::string note;
};

struct workload_figures {
  std::string id;
  std::string pattern;  // as bound; empty for the row's own pattern
  std::string table;
  std::size_t rows = 0;
  std::size_t rules = 0;         // the rules joined with lines; 0 for other workloads
  long long matches = 0;         // regex()'s count
  long long engine_matches = 0;  // the straightforward path's count
  long long stopped_by_limit = 0;
  // Nanoseconds per row, one entry per timed round, in round order.
  std::vector<double> floor_ns, regex_ns, engine_ns;
  // Heap allocations in the whole process during one run of the statement.
  unsigned long long floor_allocations = 0;
  unsigned long long regex_allocations = 0;
  long rss_growth_kib = 0;          // growth of the peak RSS during the timed rounds
  std::string failure;              // empty when the workload ran and its counts agree
  std::vector<peer_figures> peers;  // empty unless peers were timed
};

struct run_facts {
  unsigned cores = 0;
  std::string cpu;
  std::string sqlite_version;
  std::string pcre_version;
  std::string regex_extension;
  double scale = 1;
  int rounds = 0;
  long peak_rss_kib = 0;
  // Each peer's name, path and the condition it is called with.
  std::vector<std::string> peer_calls;
};

// The median of one contender's per-round figures; 0 for none.
double median(std::vector<double> values);

void print_report(const run_facts& facts, const std::vector<workload_figures>& workloads);
// The floor, regex() and each peer side by side, with their ratios to the
// floor and to the fastest peer.
void print_peers_report(const run_facts& facts, const std::vector<workload_figures>& workloads);

// Throws std::runtime_error when the file cannot be written.
void write_json(const std::string& path, const run_facts& facts,
                const std::vector<workload_figures>& workloads);

}  // namespace regex_bench
