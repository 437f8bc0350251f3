// The per-row benchmark: each workload counts the rows of a generated table,
// or of two joined, that regex(x, pattern) takes, next to the same count with
// noop(x, pattern), SQLite's own cost of a two-argument function, next to
// PCRE run directly over the same subjects and, with --peers, next to the
// extensions a user might load instead. Every regex() count must equal the
// straightforward path's; the program exits with 1 when one does not.
//
//   regex_bench [--quick] [--scale F] [--rounds N] [--json FILE] [--regex PATH] [--peers]
//               [--beside PATH] [--plot FILE.svg]
#include <pcre.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bench_data.h"
#include "bench_report.h"
#include "child_count.h"
#include "engine_timing.h"
#include "peer_extensions.h"
#include "rules_plot.h"
#include "sql_timing.h"

namespace regex_bench {
namespace {

struct workload {
  std::string_view id;
  std::string_view table;    // as the report shows it
  std::string_view source;   // the FROM clause
  std::string_view pattern;  // empty: the row's own pattern, column p
  std::size_t rules = 0;     // a join with this many rules, for the plot
  // Whether each run meets every pattern for the first time: each run of
  // each extension on a connection of its own, whose cache holds nothing
  // from an earlier run.
  bool first_uses = false;
};

constexpr workload workloads[] = {
    {"W0", "logs", "logs", "^\\x{1F600}"},               // fails at the first byte
    {"W1", "logs", "logs", "error"},                     // a literal
    {"W2", "titles", "titles", "^the\\b"},               // anchored
    {"W3", "logs", "logs", "\\d{3}-\\d{4}"},             // classes, no first character
    {"W4", "logs", "logs", "(timeout|refused|reset)"},   // alternation first
    {"W5", "paragraphs", "paragraphs", "xylograph"},     // a literal found nowhere, 1 KB subjects
    {"W6", "row_patterns", "row_patterns", ""},          // compiled afresh on every row
    {"W7", "logs", "logs", "straße|café"},               // non-ASCII, caseless
    {"W8", "paragraphs", "paragraphs", "[a-z]+ing\\b"},  // a repeat tried at every position
    {"W9", "broken", "broken", "error"},                 // ill-formed subjects, repaired
    // CROSS JOIN keeps the order of the loops: J1 changes the rule on every
    // call, J2 after each pass over the lines.
    {"J1", "lines×rules", "lines CROSS JOIN rules", ""},
    {"J2", "rules×lines", "rules CROSS JOIN lines", ""},
    // Each row a pattern of its own, never seen before.
    {"W10", "once_patterns", "once_patterns", "", 0, true},
    // Tables of distinct rules: J3-J6 change the rule on every call, cycling
    // through more rules than J1; J7-J10 keep each over 200, 40, 10 and 2 lines.
    {"J3", "lines×1k rules", "lines_1k CROSS JOIN rules_1k", "", 1'000},
    {"J4", "lines×5k rules", "lines_5k CROSS JOIN rules_5k", "", 5'000},
    {"J5", "lines×20k rules", "lines_20k CROSS JOIN rules_20k", "", 20'000},
    {"J6", "lines×100k rules", "lines_100k CROSS JOIN rules_100k", "", 100'000},
    {"J7", "1k rules×lines", "rules_1k CROSS JOIN lines_1k", "", 1'000},
    {"J8", "5k rules×lines", "rules_5k CROSS JOIN lines_5k", "", 5'000},
    {"J9", "20k rules×lines", "rules_20k CROSS JOIN lines_20k", "", 20'000},
    {"J10", "100k rules×lines", "rules_100k CROSS JOIN lines_100k", "", 100'000},
};

struct options {
  double scale = 1;
  int rounds = 7;
  std::string json_path;
  std::string regex_path = REGEX_EXTENSION_PATH;
  bool peers = false;
  std::string beside_path;
  std::string plot_path;
  std::set<std::string, std::less<>> only;  // empty: every workload
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "%s\nusage: regex_bench [--quick] [--scale F] [--rounds N] [--json FILE]"
               " [--regex PATH] [--peers] [--beside PATH] [--plot FILE.svg] [--only IDS]\n"
               "  --quick       1/20 of the data and 3 rounds: a smoke run of seconds\n"
               "  --scale F     the data times F (1: 200,000 log lines)\n"
               "  --rounds N    timed rounds after the warm-up (default 7)\n"
               "  --json FILE   also write the figures as JSON\n"
               "  --regex PATH  the extension to measure (default: this build's)\n"
               "  --peers       also time the peers that bench/run --peers installs\n"
               "  --beside PATH also time another build of regex.so, as a peer\n"
               "  --plot FILE   also plot ns a row against the number of rules (gnuplot)\n"
               "  --only IDS    only these workloads, by id, comma-separated: W10,J5\n",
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
    } else if (arg == "--peers") {
      result.peers = true;
    } else if (arg == "--beside") {
      result.beside_path = value();
    } else if (arg == "--plot") {
      result.plot_path = value();
    } else if (arg == "--only") {
      std::stringstream ids(value());
      for (std::string id; std::getline(ids, id, ',');) result.only.insert(id);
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

std::size_t rows_in(const bench_connection& db, std::string_view source) {
  return static_cast<std::size_t>(count_query(db, std::string(source), "1", nullptr).run().count);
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

unsigned long long allocations_in_one_run(contender_query& query) {
  query.ready();
  start_counting_allocations();
  query.run_ready();
  return stop_counting_allocations();
}

// A peer as loaded for the whole benchmark: in a connection of its own, or,
// when it keeps its patterns, in a child process per run.
struct loaded_peer {
  peer_extension extension;
  std::unique_ptr<bench_connection> connection;  // null: runs in children
};

// The rows' distinct patterns that a peer rejects on their own, for a
// workload whose statement it failed: "it rejects 3 of 40 patterns, first ...".
std::string rejected_patterns(const loaded_peer& peer, const std::string& source) {
  sqlite3_stmt* select = nullptr;
  const std::string sql = "SELECT DISTINCT p FROM " + source;
  if (sqlite3_prepare_v2(peer.connection->handle(), sql.c_str(), -1, &select, nullptr) !=
      SQLITE_OK) {
    return sql + " failed";
  }
  std::size_t distinct = 0, rejected = 0;
  std::string first;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    ++distinct;
    try {
      count_query(*peer.connection, "(SELECT '' AS x)", peer.extension.condition("?1"), pattern)
          .run();
    } catch (const statement_failure& failure) {
      if (rejected++ == 0) first = std::string(pattern) + " (" + failure.reason() + ")";
    }
  }
  sqlite3_finalize(select);
  if (rejected == 0) return "it takes each of the " + std::to_string(distinct) + " patterns alone";
  return "it rejects " + std::to_string(rejected) + " of " + std::to_string(distinct) +
         " patterns, first " + first;
}

// One peer's statement for one workload, and its figures so far. A peer that
// fails a run, or cannot even prepare the statement, is left out of the
// workload with its error.
class peer_run {
 public:
  peer_run(const loaded_peer& peer, const std::string& uri, const workload& w, std::size_t rows)
      : peer_(peer), uri_(uri), source_(w.source), rows_(rows) {
    figures_.name = peer.extension.name;
    const bool bound = !w.pattern.empty();
    if (bound) pattern_ = std::string(w.pattern);
    condition_ = peer.extension.condition(bound ? "?1" : "p");
    // SQLite keeps no compiled pattern for a column argument from row to
    // row: the peer compiles one per call.
    const std::size_t compiles = bound ? 1 : rows;
    if (peer.extension.keeps_compiled_patterns && compiles > most_compiles_per_child) {
      figures_.skipped = "skipped: " + std::to_string(compiles) + " patterns compiled per run";
      return;
    }
    if (peer_.connection) {
      try {
        query_ = std::make_unique<contender_query>(w.first_uses ? nullptr : peer_.connection.get(),
                                                   uri_, peer_.extension.path, source_, condition_,
                                                   bound_pattern());
        // Prepared now, as a kept connection's statement is.
        query_->ready();
      } catch (const statement_failure& failure) {
        figures_.skipped = "error: " + failure.reason();
      }
    }
  }

  // The warm-up: its count is the peer's answer.
  void warm_up() {
    if (const std::optional<timed_count> first = run()) {
      figures_.matches = first->count;
    } else if (!pattern_ && peer_.connection) {
      figures_.skipped += "; " + rejected_patterns(peer_, source_);
    }
  }

  void timed_round() {
    if (const std::optional<timed_count> timed = run()) {
      figures_.ns.push_back(timed->elapsed_ns / static_cast<double>(rows_));
      if (timed->count != figures_.matches) figures_.note = "its count changed between rounds";
    }
  }

  peer_figures figures() && { return std::move(figures_); }

 private:
  const char* bound_pattern() const { return pattern_ ? pattern_->c_str() : nullptr; }

  std::optional<timed_count> run() {
    if (!figures_.skipped.empty()) return std::nullopt;
    try {
      return query_
                 ? query_->run()
                 : count_in_child(uri_, peer_.extension.path, source_, condition_, bound_pattern());
    } catch (const statement_failure& failure) {
      return fail(failure.reason());
    } catch (const std::runtime_error& failure) {
      return fail(failure.what());
    }
  }

  std::nullopt_t fail(const std::string& reason) {
    figures_.skipped = "error: " + reason;
    figures_.ns.clear();
    return std::nullopt;
  }

  const loaded_peer& peer_;
  const std::string& uri_;
  std::string source_;
  std::size_t rows_;
  std::optional<std::string> pattern_;
  std::string condition_;
  std::unique_ptr<contender_query> query_;
  peer_figures figures_;
};

struct contenders {
  const bench_connection& floor_db;
  const bench_connection& regex_db;
  const std::vector<loaded_peer>& peers;
  const std::string& uri;
  const std::string& regex_path;
};

workload_figures measure(const workload& w, std::size_t rows, int rounds, const contenders& c,
                         engine_columns& engine_data) {
  workload_figures figures;
  figures.id = w.id;
  figures.pattern = w.pattern;
  figures.table = w.table;
  figures.rows = rows;
  figures.rules = w.rules;

  const std::string source(w.source);
  const std::string pattern(w.pattern);
  const char* bound = w.pattern.empty() ? nullptr : pattern.c_str();
  const std::string argument = bound ? "?1" : "p";
  contender_query floor_query(w.first_uses ? nullptr : &c.floor_db, c.uri, FLOOR_EXTENSION_PATH,
                              source, "noop(x, " + argument + ")", bound);
  contender_query regex_query(w.first_uses ? nullptr : &c.regex_db, c.uri, c.regex_path, source,
                              "regex(x, " + argument + ")", bound);
  std::vector<peer_run> peer_runs;
  for (const loaded_peer& peer : c.peers) peer_runs.emplace_back(peer, c.uri, w, rows);

  const engine_column& subjects = engine_data.get(w.source, "x");
  std::optional<engine_pattern> constant_pattern;
  const engine_column* row_patterns = nullptr;
  if (bound) {
    constant_pattern.emplace(pattern);
  } else {
    row_patterns = &engine_data.get(w.source, "p");
  }
  auto run_engine = [&] {
    return constant_pattern ? constant_pattern->run(subjects)
                            : run_row_patterns(subjects, *row_patterns);
  };

  // The warm-up fills each connection's page cache and the caches of the CPU.
  floor_query.run();
  const timed_count first_regex = regex_query.run();
  const engine_outcome first_engine = run_engine();
  for (peer_run& peer : peer_runs) peer.warm_up();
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
    for (peer_run& peer : peer_runs) peer.timed_round();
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
  for (peer_run& peer : peer_runs) figures.peers.push_back(std::move(peer).figures());

  if (figures.matches != figures.engine_matches) {
    figures.failure = "regex() counted " + std::to_string(figures.matches) +
                      " matches, the straightforward path " +
                      std::to_string(figures.engine_matches);
  }
  return figures;
}

std::vector<loaded_peer> load_peers(const std::string& uri, const options& opts) {
  std::vector<peer_extension> extensions;
  if (opts.peers) extensions = installed_peers(PEERS_DIRECTORY);
  if (!opts.beside_path.empty()) extensions.push_back(other_regex_build(opts.beside_path));
  std::vector<loaded_peer> peers;
  for (peer_extension& extension : extensions) {
    std::unique_ptr<bench_connection> connection;
    if (!extension.keeps_compiled_patterns) {
      connection = std::make_unique<bench_connection>(uri, extension.path, false);
    }
    peers.push_back({std::move(extension), std::move(connection)});
  }
  return peers;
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
  const std::vector<loaded_peer> peers = load_peers(uri, opts);
  const contenders timed{floor_db, regex_db, peers, uri, opts.regex_path};
  engine_columns engine_data(data_db);

  std::vector<workload_figures> results;
  for (const workload& w : workloads) {
    if (!opts.only.empty() && !opts.only.contains(w.id)) continue;
    std::fprintf(stderr, "%.*s ", static_cast<int>(w.id.size()), w.id.data());
    std::fflush(stderr);
    try {
      results.push_back(measure(w, rows_in(data_db, w.source), opts.rounds, timed, engine_data));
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
  for (const loaded_peer& peer : peers) {
    facts.peer_calls.push_back(
        peer.extension.name + ": " + peer.extension.condition("?1") +
        (peer.extension.keeps_compiled_patterns ? ", a child per run, " : ", ") +
        peer.extension.path);
  }
  print_report(facts, results);
  if (!peers.empty()) print_peers_report(facts, results);
  if (!opts.json_path.empty()) write_json(opts.json_path, facts, results);
  if (!opts.plot_path.empty()) plot_rules(opts.plot_path, results);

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
