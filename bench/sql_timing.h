// Timed runs of one count(*) statement in a connection of its own, the way a
// user's query meets regex().
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace regex_bench {

// A connection to the shared in-memory database. A measuring connection loads
// one extension and has a page cache that holds every table; the connection
// that writes the data loads none.
class bench_connection {
 public:
  bench_connection(const std::string& uri, const std::string& extension_path, bool create);
  ~bench_connection();
  bench_connection(const bench_connection&) = delete;
  bench_connection& operator=(const bench_connection&) = delete;

  sqlite3* handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A statement that SQLite refused or failed: what() gives the statement and
// SQLite's message, reason() the message alone.
class statement_failure : public std::runtime_error {
 public:
  statement_failure(const std::string& sql, const std::string& reason)
      : std::runtime_error(sql + ": " + reason), reason_(reason) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

struct timed_count {
  long long count;
  double elapsed_ns;
};

// SELECT count(*) FROM source WHERE condition, prepared once; a bound pattern
// stays bound from run to run, as in an application.
class count_query {
 public:
  // source: a table, or tables joined. condition: a call such as
  // "regex(x, ?1)" that names the subject x and the pattern, ?1 or column p.
  // pattern: the text bound to ?1, or null when the condition names p.
  count_query(const bench_connection& connection, const std::string& source,
              const std::string& condition, const char* pattern);
  ~count_query();
  count_query(const count_query&) = delete;
  count_query& operator=(const count_query&) = delete;

  // Throws statement_failure when the statement fails.
  timed_count run();

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// The count_query of one extension for one workload: prepared once on a
// connection the extension keeps for every workload, or, for a workload of
// patterns that must meet the extension for the first time, on a connection
// of its own for each run, so that no run finds what an earlier one compiled.
class contender_query {
 public:
  // kept: the extension's connection, or null for a connection of its own
  // each run, opened on uri with the extension at extension_path.
  contender_query(const bench_connection* kept, const std::string& uri,
                  const std::string& extension_path, const std::string& source,
                  const std::string& condition, const char* pattern);
  ~contender_query();
  contender_query(const contender_query&) = delete;
  contender_query& operator=(const contender_query&) = delete;

  // Makes the next run's connection where the last run used the one there
  // is, its page cache filled with source's rows: outside a run's timing and
  // its count of allocations.
  void ready();
  // ready(), then the timed run. Throws statement_failure when it fails.
  timed_count run() {
    ready();
    return run_ready();
  }
  timed_count run_ready();

 private:
  std::string uri_;
  std::string extension_path_;
  std::string source_;
  std::string condition_;
  std::optional<std::string> pattern_;
  bool own_connection_each_run_;
  bool used_ = true;
  std::unique_ptr<bench_connection> own_;
  std::unique_ptr<count_query> query_;
};

}  // namespace regex_bench
