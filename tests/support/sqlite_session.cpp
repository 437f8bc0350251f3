/*
 * Wraps SQLite's C calls so that handles have owners and failures become exceptions or comparable
 * strings. A test opens a connection, loads the library into it, prepares statements and collects
 * their outcomes. A connection must outlive its statements, because sqlite3_close refuses to close
 * while one is not finalised.
 */
#include "sqlite_session.h"

#include <stdexcept>

namespace regex_test {

std::string compile_error(int offset, const std::string& reason) {
  return "regex error!! オフセット " + std::to_string(offset) +
         " で正規表現にエラーがあります: " + reason;
}

database open_database() {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(":memory:", &db);
  // Owned before the check, since sqlite3_open can leave a handle that needs closing even when it
  // fails.
  database owned(db);
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("sqlite3_open: ") + sqlite3_errstr(rc));
  return owned;
}

load_result load_library(sqlite3* db, const char* path) {
  // SQLite keeps extension loading off by default, so it is turned on for this connection first.
  sqlite3_enable_load_extension(db, 1);
  char* message = nullptr;
  const int code = sqlite3_load_extension(db, path, nullptr, &message);
  // The message is copied before it is freed; it stays null when SQLite reports none, which
  // becomes an empty string.
  load_result result{code, message ? message : ""};
  sqlite3_free(message);
  return result;
}

database open_database_with_library(const char* path) {
  database db = open_database();
  const load_result loaded = load_library(db.get(), path);
  if (loaded.code != SQLITE_OK) {
    throw std::runtime_error("loading " + std::string(path) + ": " + loaded.message);
  }
  return db;
}

statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error("preparing " + sql + ": " + sqlite3_errmsg(db));
  }
  return statement(stmt);
}

prepare_result prepare_error(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  // Finalises whatever was left, but only after the result below has been built, so the error
  // message is read first.
  const statement owned(stmt);
  return {code, code == SQLITE_OK ? "" : sqlite3_errmsg(db), stmt != nullptr};
}

void execute(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied so that SQLite's buffer can be freed before the throw.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    throw std::runtime_error("executing " + sql + ": " + text);
  }
}

std::string cell(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_NULL:
      return "NULL";
    default:
      return "not an integer: " +
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
  }
}

std::vector<std::string> outcomes(sqlite3_stmt* stmt) {
  std::vector<std::string> seen;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) seen.push_back(cell(stmt, 0));
  // Read straight after the failing step, before another call on the connection can replace the
  // message. The rows already seen stay in front of it.
  if (rc != SQLITE_DONE) seen.emplace_back(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  // Makes the statement ready to run again; its bound values are kept.
  sqlite3_reset(stmt);
  return seen;
}

std::vector<std::string> outcomes(sqlite3* db, const std::string& sql) {
  // The temporary statement lives to the end of the full expression, so it is finalised only after
  // its rows are collected.
  return outcomes(prepare(db, sql).get());
}

}  // namespace regex_test
