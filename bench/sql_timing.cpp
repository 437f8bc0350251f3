/*
 * Opens SQLite connections, prepares count(*) statements on them and times single executions. A
 * contender_query sits on top: it either borrows a connection that outlives its runs or replaces
 * its own before each run, with ready() doing that untimed work and run_ready() the timed step.
 * Statements must be finalized before their connection closes, and the teardown order here follows
 * from that.
 */
#include "sql_timing.h"

#include <chrono>

namespace regex_bench {
namespace {

// Room for every table in each connection's page cache (in KiB), so that a
// timed run reads no page twice from the shared database.
constexpr char cache_setting[] = "PRAGMA cache_size = -1048576";

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw statement_failure(what, db ? sqlite3_errmsg(db) : "out of memory");
}

}  // namespace

bench_connection::bench_connection(const std::string& uri, const std::string& extension_path,
                                   bool create) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still leaves a handle that owns the message and must be closed, so the
    // text is copied first. The handle is null only when SQLite could not allocate it.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + uri + ": " + reason);
  }
  // The destructor does not run for an object whose constructor throws, so the handle is closed
  // here before rethrowing.
  try {
    if (!extension_path.empty()) {
      if (sqlite3_exec(db_, cache_setting, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(db_, cache_setting);
      }
      sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
      char* message = nullptr;
      if (sqlite3_load_extension(db_, extension_path.c_str(), nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("cannot load " + extension_path + ": " + reason);
      }
    }
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

bench_connection::~bench_connection() { sqlite3_close(db_); }

count_query::count_query(const bench_connection& connection, const std::string& source,
                         const std::string& condition, const char* pattern)
    : db_(connection.handle()) {
  const std::string sql = "SELECT count(*) FROM " + source + " WHERE " + condition;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
    fail(db_, sql);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's pattern need not outlive this
  // constructor.
  if (pattern && sqlite3_bind_text(statement_, 1, pattern, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    fail(db_, sql);
  }
}

count_query::~count_query() { sqlite3_finalize(statement_); }

timed_count count_query::run() {
  sqlite3_reset(statement_);
  const auto start = std::chrono::steady_clock::now();
  // An aggregate without GROUP BY returns one row, so this single step performs the whole scan and
  // is all that the clock covers.
  const int rc = sqlite3_step(statement_);
  const auto stop = std::chrono::steady_clock::now();
  if (rc != SQLITE_ROW) fail(db_, sqlite3_sql(statement_));
  const long long count = sqlite3_column_int64(statement_, 0);
  // The count has been read by now; resetting ends the statement's read without clearing the bound
  // pattern.
  sqlite3_reset(statement_);
  return {count, std::chrono::duration<double, std::nano>(stop - start).count()};
}

contender_query::contender_query(const bench_connection* kept, const std::string& uri,
                                 const std::string& extension_path, const std::string& source,
                                 const std::string& condition, const char* pattern)
    : uri_(uri),
      extension_path_(extension_path),
      source_(source),
      condition_(condition),
      pattern_(pattern ? std::optional<std::string>(pattern) : std::nullopt),
      own_connection_each_run_(kept == nullptr) {
  if (kept) {
    query_ = std::make_unique<count_query>(*kept, source_, condition_, pattern);
    // Without a kept connection used_ stays true, so the first ready() builds one.
    used_ = false;
  }
}

contender_query::~contender_query() = default;

void contender_query::ready() {
  if (!own_connection_each_run_ || !used_) return;
  // The statement goes before the connection it was prepared on, because sqlite3_close refuses a
  // connection with unfinalized statements.
  query_.reset();
  own_.reset();
  own_ = std::make_unique<bench_connection>(uri_, extension_path_, false);
  // The constant condition 1 reads the source without calling the function under test.
  count_query(*own_, source_, "1", nullptr).run();
  query_ = std::make_unique<count_query>(*own_, source_, condition_,
                                         pattern_ ? pattern_->c_str() : nullptr);
  used_ = false;
}

timed_count contender_query::run_ready() {
  // Set before the query runs, so a run that throws also spends its connection. With no kept
  // connection, ready() must have come first, or query_ is still null.
  if (own_connection_each_run_) used_ = true;
  return query_->run();
}

}  // namespace regex_bench
