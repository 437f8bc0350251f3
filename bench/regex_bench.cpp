// The per-row benchmark: each workload counts the rows of a generated table
// that regex(x, pattern) takes, next to the same count with noop(x, pattern),
// SQLite's own cost of a two-argument function, and next to PCRE run
// directly over the same subjects. Every regex() count must equal the
// straightforward path's; the program exits with 1 when one does not.
//
//   regex_bench [--quick] [--scale F] [--rounds N] [--json FILE] [--regex PATH]
#include <pcre.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bench_data.h"
#include "bench_report.h"
#include "engine_timing.h"
#include "sql_timing.h"

namespace regex_bench {
namespace {

struct workload {
  std::string_view id;
  std::string_view table;
  std::string_view pattern;  // empty: the row's own pattern, column p
};

constexpr workload workloads[] = {
    {"W0", "logs", "^\\x{1F600}"},              // fails at the first byte
    {"W1", "logs", "error"},                    // a literal
    {"W2", "titles", "^the\\b"},                // anchored
    {"W3", "logs", "\\d{3}-\\d{4}"},            // classes, no first character
    {"W4", "logs", "(timeout|refused|reset)"},  // alternation first
    {"W5", "paragraphs", "xylograph"},          // a literal found nowhere, 1 KB subjects
    {"W6", "row_patterns", ""},                 // compiled afresh on every row
    {"W7", "logs", "straße|café"},              // non-ASCII, caseless
    {"W8", "paragraphs", "[a-z]+ing\\b"},       // a repeat tried at every position
    {"W9", "broken", "error"},                  // ill-formed subjects, repaired
};

struct options {
  double scale = 1;
  int rounds = 7;
  std::string json_path;
  std::string regex_path = REGEX_EXTENSION_PATH;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "%s\nusage: regex_bench [--quick] [--scale F] [--rounds N] [--json FILE]"
               " [--regex PATH]\n"
               "  --quick       1/20 of the data and 3 rounds: a smoke run of seconds\n"
               "  --scale F     the data times F (1: 200,000 log lines)\n"
               "  --rounds N    timed rounds after the warm-up (default 7)\n"
               "  --json FILE   also write the figures as JSON\n"
               "  --regex PATH  the extension to measure (default: this build's)\n",
               problem);
  std::exit(2);
}

options parse(int argc, char** argv) {
  options result;
  std::optional<int> rounds;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    auto value = [&]() -> const char* {
      if (k + 1 >= argc) usage("a value is missing");
      return argv[++k];
    };
    if (arg == "--quick") {
      result.scale = 0.05;
      if (!rounds) result.rounds = 3;
    } else if (arg == "--scale") {
      result.scale = std::atof(value());
      if (result.scale <= 0) usage("--scale needs a positive number");
    } else if (arg == "--rounds") {
      rounds = std::atoi(value());
      if (*rounds < 1) usage("--rounds needs a positive number");
      result.rounds = *rounds;
    } else if (arg == "--json") {
      result.json_path = value();
    } else if (arg == "--regex") {
      result.regex_path = value();
    } else {
      usage(("unknown argument: " + std::string(arg)).c_str());
    }
  }
  return result;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown cpu";
}

double per_row(const timed_count& run, std::size_t rows) {
  return run.elapsed_ns / static_cast<double>(rows);
}

std::size_t rows_of(const std::vector<bench_table>& tables, std::string_view name) {
  for (const bench_table& table : tables) {
    if (table.name == name) return table.rows;
  }
  throw std::logic_error("no table " + std::string(name));
}

// The engine's view of each table's columns, read once, outside any timing.
class engine_columns {
 public:
  explicit engine_columns(const bench_connection& source) : source_(source) {}

  const engine_column& get(std::string_view table, std::string_view column) {
    const std::string key = std::string(table) + "." + std::string(column);
    auto found = columns_.find(key);
    if (found == columns_.end()) {
      found = columns_
                  .emplace(key, engine_column::read(source_.handle(), std::string(table),
                                                    std::string(column)))
                  .first;
    }
    return found->second;
  }

 private:
  const bench_connection& source_;
  std::map<std::string, engine_column> columns_;
};

unsigned long long allocations_in_one_run(count_query& query) {
  start_counting_allocations();
  query.run();
  return stop_counting_allocations();
}

workload_figures measure(const workload& w, std::size_t rows, int rounds,
                         const bench_connection& floor_db, const bench_connection& regex_db,
                         engine_columns& engine_data) {
  workload_figures figures;
  figures.id = w.id;
  figures.pattern = w.pattern;
  figures.table = w.table;
  figures.rows = rows;

  const std::string table(w.table);
  const std::string pattern(w.pattern);
  const char* bound = w.pattern.empty() ? nullptr : pattern.c_str();
  count_query floor_query(floor_db, "noop", table, bound);
  count_query regex_query(regex_db, "regex", table, bound);

  const engine_column& subjects = engine_data.get(w.table, "x");
  std::optional<engine_pattern> constant_pattern;
  const engine_column* row_patterns = nullptr;
  if (bound) {
    constant_pattern.emplace(pattern);
  } else {
    row_patterns = &engine_data.get(w.table, "p");
  }
  auto run_engine = [&] {
    return constant_pattern ? constant_pattern->run(subjects)
                            : run_row_patterns(subjects, *row_patterns);
  };

  // The warm-up fills each connection's page cache and the caches of the CPU.
  floor_query.run();
  const timed_count first_regex = regex_query.run();
  const engine_outcome first_engine = run_engine();
  figures.matches = first_regex.count;
  figures.engine_matches = first_engine.run.count;
  figures.stopped_by_limit = first_engine.stopped_by_limit;

  figures.floor_allocations = allocations_in_one_run(floor_query);
  figures.regex_allocations = allocations_in_one_run(regex_query);

  const long rss_before = peak_rss_kib();
  for (int round = 0; round < rounds; ++round) {
    const timed_count floor_run = floor_query.run();
    const timed_count regex_run = regex_query.run();
    const engine_outcome engine_run = run_engine();
    figures.floor_ns.push_back(per_row(floor_run, rows));
    figures.regex_ns.push_back(per_row(regex_run, rows));
    figures.engine_ns.push_back(per_row(engine_run.run, rows));
    if (floor_run.count != static_cast<long long>(rows)) {
      figures.failure = "noop() counted " + std::to_string(floor_run.count) + " of " +
                        std::to_string(rows) + " rows";
    }
    if (regex_run.count != figures.matches || engine_run.run.count != figures.engine_matches) {
      figures.failure = "a count changed from round to round";
    }
  }
  figures.rss_growth_kib = peak_rss_kib() - rss_before;

  if (figures.matches != figures.engine_matches) {
    figures.failure = "regex() counted " + std::to_string(figures.matches) +
                      " matches, the straightforward path " +
                      std::to_string(figures.engine_matches);
  }
  return figures;
}

int run(const options& opts) {
  const std::vector<bench_table> tables = bench_tables(opts.scale);
  // A named in-memory database that every connection of this process shares.
  const std::string uri = "file:/regex-bench-" + std::to_string(getpid()) + "?vfs=memdb";

  const auto start = std::chrono::steady_clock::now();
  const bench_connection data_db(uri, "", true);
  generate_tables(data_db.handle(), tables);
  std::fprintf(stderr, "data generated in %.1f s:",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (const bench_table& table : tables) {
    std::fprintf(stderr, " %s %zu", table.name.c_str(), table.rows);
  }
  std::fprintf(stderr, "\n");

  const bench_connection floor_db(uri, FLOOR_EXTENSION_PATH, false);
  const bench_connection regex_db(uri, opts.regex_path, false);
  engine_columns engine_data(data_db);

  std::vector<workload_figures> results;
  for (const workload& w : workloads) {
    std::fprintf(stderr, "%.*s ", static_cast<int>(w.id.size()), w.id.data());
    std::fflush(stderr);
    try {
      results.push_back(
          measure(w, rows_of(tables, w.table), opts.rounds, floor_db, regex_db, engine_data));
    } catch (const std::exception& failure) {
      workload_figures failed;
      failed.id = w.id;
      failed.pattern = w.pattern;
      failed.table = w.table;
      failed.failure = failure.what();
      results.push_back(failed);
    }
  }
  std::fprintf(stderr, "\n");

  run_facts facts;
  facts.cores = std::thread::hardware_concurrency();
  facts.cpu = cpu_model();
  facts.sqlite_version = sqlite3_libversion();
  facts.pcre_version = pcre_version();
  facts.regex_extension = opts.regex_path;
  facts.scale = opts.scale;
  facts.rounds = opts.rounds;
  facts.peak_rss_kib = peak_rss_kib();
  print_report(facts, results);
  if (!opts.json_path.empty()) write_json(opts.json_path, facts, results);

  bool all_agree = true;
  for (const workload_figures& w : results) {
    if (!w.failure.empty()) {
      std::fprintf(stderr, "\n*** FAILURE in %s: %s ***\n", w.id.c_str(), w.failure.c_str());
      all_agree = false;
    }
  }
  return all_agree ? 0 : 1;
}

}  // namespace
}  // namespace regex_bench

int main(int argc, char** argv) {
  try {
    return regex_bench::run(regex_bench::parse(argc, argv));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "*** FAILURE: %s ***\n", failure.what());
    return 1;
  }
}
