// Timed runs of one count(*) statement in a connection of its own, the way a
// user's query meets regex().
#pragma once

#include <sqlite3.h>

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

}  // namespace regex_bench
