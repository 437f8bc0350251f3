// Timed runs of one count(*) statement in a connection of its own, the way a
// user's query meets regex().
#pragma once

#include <sqlite3.h>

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

struct timed_count {
  long long count;
  double elapsed_ns;
};

// SELECT count(*) FROM table WHERE function(x, argument), prepared once; a
// bound pattern stays bound from run to run, as in an application.
class count_query {
 public:
  // pattern: the pattern to bind, or null to take the row's own column p.
  count_query(const bench_connection& connection, const std::string& function,
              const std::string& table, const char* pattern);
  ~count_query();
  count_query(const count_query&) = delete;
  count_query& operator=(const count_query&) = delete;

  // Throws std::runtime_error with SQLite's message when the statement fails.
  timed_count run();

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace regex_bench
