// Two SQLite libraries in one process, each with connections that load the
// built regex.so, as when two drivers bring their own SQLite: Debian's, which
// this program links, and another version, opened with RTLD_LOCAL from the
// path in REGEX_OTHER_SQLITE (see run in this directory). That one is a debug
// build, so a call into it with the other's objects fails an assertion
// rather than going unnoticed. Both are driven through the routine tables
// they hand to extensions, so that one set of helpers serves both.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jit_rows.h"
#include "routine_tables.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

const sqlite3_api_routines& other_sqlite() {
  static const sqlite3_api_routines& other = []() -> const sqlite3_api_routines& {
    const char* path = std::getenv("REGEX_OTHER_SQLITE");
    if (path == nullptr) throw std::runtime_error("REGEX_OTHER_SQLITE is not set");
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    return routines_of(library);
  }();
  return other;
}

const sqlite3_api_routines& debian_sqlite() { return linked_routines(); }

// A connection of either SQLite, with the library loaded through that
// SQLite's own sqlite3_load_extension.
class connection {
 public:
  explicit connection(const sqlite3_api_routines& sqlite) : sqlite_(&sqlite) {
    if (sqlite.open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite.db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* message = nullptr;
    if (sqlite.load_extension(db_, library_path, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "";
      sqlite.free(message);
      sqlite.close(db_);
      throw std::runtime_error("loading " + std::string(library_path) + ": " + text);
    }
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  ~connection() { sqlite_->close(db_); }

  const sqlite3_api_routines& sqlite() const { return *sqlite_; }
  sqlite3* get() const { return db_; }

 private:
  const sqlite3_api_routines* sqlite_;
  sqlite3* db_ = nullptr;
};

class prepared {
 public:
  prepared(const connection& db, const std::string& sql) : sqlite_(&db.sqlite()), db_(db.get()) {
    if (sqlite_->prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error("preparing " + sql + ": " + sqlite_->errmsg(db_));
    }
  }
  prepared(const prepared&) = delete;
  prepared& operator=(const prepared&) = delete;
  ~prepared() { finalize(); }

  void finalize() {
    sqlite_->finalize(stmt_);
    stmt_ = nullptr;
  }

  // One step: the first column as an integer in decimal, "NULL", "done", or
  // the connection's error message.
  std::string step() {
    switch (sqlite_->step(stmt_)) {
      case SQLITE_ROW:
        switch (sqlite_->column_type(stmt_, 0)) {
          case SQLITE_INTEGER:
            return std::to_string(sqlite_->column_int64(stmt_, 0));
          case SQLITE_NULL:
            return "NULL";
          default:
            return "not an integer";
        }
      case SQLITE_DONE:
        return "done";
      default:
        return sqlite_->errmsg(db_);
    }
  }

  // The outcomes of the remaining steps, up to the end or the first error.
  rows rest() {
    rows seen;
    for (std::string outcome = step(); outcome != "done"; outcome = step()) {
      seen.push_back(outcome);
      if (outcome != "0" && outcome != "1") break;
    }
    return seen;
  }

 private:
  const sqlite3_api_routines* sqlite_;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

rows answers(const connection& db, const std::string& sql) { return prepared(db, sql).rest(); }

// Rows enough for the constant pattern to move to the JIT, though the
// prefilter answers a third of them (xyz).
constexpr int row_count = 2 * rows_past_the_jit_step;
const std::string subjects_query =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
    std::to_string(row_count) +
    ") SELECT regex(CASE i % 3 WHEN 0 THEN 'abc' WHEN 1 THEN 'xyz' ELSE '日本語' END, "
    "'B|本') FROM n";

std::string subject_answer(int row) { return row % 3 == 1 ? "0" : "1"; }

rows subject_answers(int from, int to) {
  rows expected;
  for (int row = from; row < to; ++row) expected.push_back(subject_answer(row));
  return expected;
}

TEST(two_sqlites, are_two_versions_and_the_other_checks_how_it_is_called) {
  EXPECT_STRNE(debian_sqlite().libversion(), other_sqlite().libversion());
  EXPECT_TRUE(other_sqlite().compileoption_used("SQLITE_DEBUG"));
}

TEST(two_sqlites, interleaved_calls_answer_each_through_its_own_sqlite) {
  // Debian's loads first: its connection then calls on after the other's load.
  const connection debian(debian_sqlite());
  const connection other(other_sqlite());

  struct call {
    const char* sql;
    std::string outcome;
  };
  const call calls[] = {
      {"SELECT regex('abc', 'B')", "1"},
      {"SELECT regex('xyz', 'B')", "0"},
      {"SELECT regex('abc', 'b(')", compile_error(2, "missing )")},
      {"SELECT regex('abc', NULL)", missing_pattern_error},
      {"SELECT regex(NULL, 'a')", "0"},
  };
  for (const call& c : calls) {
    EXPECT_EQ(answers(debian, c.sql), rows{c.outcome}) << "Debian's SQLite: " << c.sql;
    EXPECT_EQ(answers(other, c.sql), rows{c.outcome}) << "the other SQLite: " << c.sql;
  }

  // Row by row in turn, both statements through the JIT.
  prepared on_debian(debian, subjects_query);
  prepared on_other(other, subjects_query);
  for (int row = 0; row < row_count; ++row) {
    ASSERT_EQ(on_debian.step(), subject_answer(row)) << "Debian's SQLite, row " << row;
    ASSERT_EQ(on_other.step(), subject_answer(row)) << "the other SQLite, row " << row;
  }
  EXPECT_EQ(on_debian.step(), "done");
  EXPECT_EQ(on_other.step(), "done");
}

TEST(two_sqlites, statements_outlive_loads_into_the_other_sqlite) {
  constexpr int half = row_count / 2;
  const connection debian(debian_sqlite());
  prepared on_debian(debian, subjects_query);
  for (int row = 0; row < half; ++row) ASSERT_EQ(on_debian.step(), subject_answer(row));

  // With its pattern cached and moved to the JIT, Debian's statement goes on
  // after the other SQLite loads, and is finalised by Debian's SQLite then.
  auto other = std::make_unique<connection>(other_sqlite());
  prepared on_other(*other, subjects_query);
  for (int row = 0; row < half; ++row) ASSERT_EQ(on_other.step(), subject_answer(row));
  EXPECT_EQ(on_debian.rest(), subject_answers(half, row_count));
  on_debian.finalize();

  // The same the other way round, with a second load into Debian's SQLite.
  const connection debian_again(debian_sqlite());
  EXPECT_EQ(answers(debian_again, subjects_query), subject_answers(0, row_count));
  EXPECT_EQ(on_other.rest(), subject_answers(half, row_count));
  on_other.finalize();
  other.reset();
  EXPECT_EQ(answers(debian, "SELECT regex('abc', 'b(')"), rows{compile_error(2, "missing )")});
  EXPECT_EQ(answers(debian_again, subjects_query), subject_answers(0, row_count));
}

TEST(two_sqlites, each_loads_on_its_own_thread_while_the_other_calls) {
  constexpr int rounds = 100;
  const auto load_and_call = [](const sqlite3_api_routines& sqlite, int& wrong) {
    for (int round = 0; round < rounds; ++round) {
      const connection db(sqlite);
      wrong += answers(db, subjects_query) != subject_answers(0, row_count);
    }
  };
  int wrong_on_debian = 0;
  int wrong_on_other = 0;
  {
    std::jthread debian(load_and_call, std::cref(debian_sqlite()), std::ref(wrong_on_debian));
    std::jthread other(load_and_call, std::cref(other_sqlite()), std::ref(wrong_on_other));
  }
  EXPECT_EQ(wrong_on_debian, 0);
  EXPECT_EQ(wrong_on_other, 0);
}

}  // namespace
}  // namespace regex_test
