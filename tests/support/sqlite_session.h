// What every SQL-level test needs: in-memory connections of the SQLite this
// program links, with the built regex.so loaded the way a host application
// loads it, and the outcome of a statement as comparable strings.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace regex_test {

// The built library; the build passes its path in.
inline constexpr const char* library_path = REGEX_LIBRARY_PATH;

// The function's error texts, byte for byte.
inline const std::string missing_pattern_error =
    "regex error!! RegEx に正規表現を指定する必要があります";
std::string compile_error(int offset, const std::string& reason);
inline const std::string out_of_memory_error = "regex error!! out of memory";

struct database_closer {
  void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using database = std::unique_ptr<sqlite3, database_closer>;

struct statement_finalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using statement = std::unique_ptr<sqlite3_stmt, statement_finalizer>;

// An in-memory connection without the library.
database open_database();

struct load_result {
  int code;
  std::string message;
};
// sqlite3_load_extension of the built library (or another build of it at
// path) with its default entry point.
load_result load_library(sqlite3* db, const char* path = library_path);

// An in-memory connection with the library loaded; throws when loading fails.
database open_database_with_library(const char* path = library_path);

// Throws std::runtime_error with SQLite's message when preparing fails.
statement prepare(sqlite3* db, const std::string& sql);

// What preparing sql said: SQLite's result code and, when it failed, its
// message, and whether it left a statement (it must not, when it fails).
struct prepare_result {
  int code;
  std::string message;
  bool left_a_statement;
};
prepare_result prepare_error(sqlite3* db, const std::string& sql);

// Runs SQL that returns no rows; throws when it fails.
void execute(sqlite3* db, const std::string& sql);

// One column of the current row: an integer in decimal, "NULL", or any
// other type marked as such, so that a text "1" never passes for the integer.
std::string cell(sqlite3_stmt* stmt, int column);

// Steps stmt to its end and resets it: the first column of every row, then,
// if a step failed, the connection's error message.
std::vector<std::string> outcomes(sqlite3_stmt* stmt);

// The same for a statement prepared from sql and finalised afterwards.
std::vector<std::string> outcomes(sqlite3* db, const std::string& sql);

}  // namespace regex_test
