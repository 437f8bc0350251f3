// Exhausted memory on regex()'s path, PCRE's requests included: for every N,
// the Nth allocation made while the function runs (SQLite's own excepted)
// fails. Each statement then either answers as without the failure (where the
// library can do without the memory, as when the JIT cannot be had) or
// answers its earlier rows and stops with exactly one error, the library's
// out-of-memory error. It never crashes and, under LeakSanitizer, never leaks.
//
// The library is loaded from the built regex.so and its entry point given
// SQLite's own routine table with one change: regex() is registered behind a
// trampoline that tells the allocator when the function runs.

// The table's layout only, without the macros that reroute sqlite3_* calls
// through a table: this program calls the linked SQLite directly.
#define SQLITE_CORE 1
#include <sqlite3ext.h>
#undef SQLITE_CORE

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocation.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_oom {
namespace {

using regex_test::allocation_failed;
using regex_test::count_allocations;
using regex_test::fail_allocation;

using rows = std::vector<std::string>;

using scalar_function = void (*)(sqlite3_context*, int, sqlite3_value**);
using entry_point = int (*)(sqlite3*, char**, const sqlite3_api_routines*);

scalar_function library_regex = nullptr;

void regex_under_watch(sqlite3_context* context, int argc, sqlite3_value** argv) {
  count_allocations(true);
  library_regex(context, argc, argv);
  count_allocations(false);
}

int create_function_under_watch(sqlite3* db, const char* name, int argc, int encoding, void* data,
                                scalar_function function, scalar_function step,
                                void (*final)(sqlite3_context*), void (*destroy)(void*)) {
  library_regex = function;
  return sqlite3_create_function_v2(db, name, argc, encoding, data, regex_under_watch, step, final,
                                    destroy);
}

const sqlite3_api_routines* linked_routines = nullptr;

int capture_routines(sqlite3*, char**, const sqlite3_api_routines* routines) {
  linked_routines = routines;
  return SQLITE_OK;
}

// SQLite's table, caught by an automatic extension as a connection opens,
// with create_function_v2 replaced. The library keeps the table it is given,
// so it lives until the program ends.
const sqlite3_api_routines& watching_routines() {
  static const sqlite3_api_routines table = [] {
    const auto hook = reinterpret_cast<void (*)()>(capture_routines);
    sqlite3_auto_extension(hook);
    regex_test::open_database();
    sqlite3_cancel_auto_extension(hook);
    if (linked_routines == nullptr) throw std::runtime_error("no routine table captured");
    sqlite3_api_routines changed = *linked_routines;
    changed.create_function_v2 = create_function_under_watch;
    return changed;
  }();
  return table;
}

regex_test::database open_database_under_watch() {
  static const entry_point library_entry = [] {
    void* library = dlopen(regex_test::library_path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    void* symbol = dlsym(library, "sqlite3_extension_init");
    if (symbol == nullptr) throw std::runtime_error(dlerror());
    return reinterpret_cast<entry_point>(symbol);
  }();
  regex_test::database db = regex_test::open_database();
  char* message = nullptr;
  if (library_entry(db.get(), &message, &watching_routines()) != SQLITE_OK) {
    throw std::runtime_error("the entry point failed");
  }
  return db;
}

// Rows enough for a constant pattern to reach its JIT step, though the
// prefilter answers every other row; texts long enough that every copy of
// them is on the heap.
constexpr int subject_rows = 2 * regex_test::rows_past_the_jit_step;
const std::string tables =
    "CREATE TABLE subjects(id INTEGER PRIMARY KEY, subject);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
    std::to_string(subject_rows) +
    ")"
    " INSERT INTO subjects(subject) SELECT CASE i % 2"
    "   WHEN 1 THEN 'une été très longue, and more text after it'"
    "   ELSE 'a subject of some length without it' END FROM n;"
    "CREATE TABLE ill_formed(id INTEGER PRIMARY KEY, subject);"
    "INSERT INTO ill_formed(subject) SELECT CAST(X'61FF62' AS TEXT)"
    "   || ' and more text after it, ' || CASE id % 2 WHEN 1 THEN 'ÉTÉ' ELSE 'none' END"
    "   FROM subjects;"
    "CREATE TABLE pairs(id INTEGER PRIMARY KEY, subject, pattern);"
    "INSERT INTO pairs(subject, pattern) VALUES"
    " ('a subject of some length', 'SUBJECT OF|nothing of the kind'),"
    " ('((()))', '\\((?:[^()]|(?R))*\\)'),"  // each recursion makes PCRE allocate
    " (CAST(X'61FF62' AS TEXT) || ' and more text after it', 'a.b and more|nothing'),"
    " ('une été très longue', 'ÉTÉ TRÈS LONGUE'),"
    " ('a subject of some length', 'not in the subject at all');";

rows alternating(int count) {
  rows answers;
  for (int i = 0; i < count; ++i) answers.push_back(i % 2 == 0 ? "1" : "0");
  return answers;
}

struct statement_case {
  const char* name;
  std::string sql;
  rows expected;
};

void PrintTo(const statement_case& c, std::ostream* out) { *out << c.name; }

const statement_case statements[] = {
    // The first row, cached rows, the JIT step and rows after it.
    {"constant_pattern",
     "SELECT regex(subject, 'ÉTÉ TRÈS|(?:xx)+y|nothing') FROM subjects ORDER BY id",
     alternating(subject_rows)},
    // Every subject repaired into the pattern's buffer.
    {"ill_formed_subjects",
     "SELECT regex(subject, 'a.b and more text after it, été') FROM ill_formed ORDER BY id",
     alternating(subject_rows)},
    // 8,000 levels of the interpreter: frames past the scratch's first
    // block, in chunks from the heap.
    {"deep_match",
     "SELECT regex(replace(hex(zeroblob(2000)), '00', 'ab'), '(*UCP)(a|b)*$')",
     {"1"}},
    {"pattern_per_row",
     "SELECT regex(subject, pattern) FROM pairs ORDER BY id",
     {"1", "1", "1", "1", "0"}},
    {"faulty_pattern",
     "SELECT regex(subject, 'a faulty pattern (with an open group') FROM subjects ORDER BY id",
     {regex_test::compile_error(36, "missing )")}},
    {"missing_pattern",
     "SELECT regex(subject, NULL) FROM subjects ORDER BY id",
     {regex_test::missing_pattern_error}},
};

// A connection with the tables, on a thread that has already called regex()
// (the first call on a thread is out_of_memory_on_a_new_thread's, below).
class out_of_memory : public testing::TestWithParam<statement_case> {
 protected:
  void SetUp() override {
    regex_test::execute(db_.get(), tables);
    ASSERT_EQ(regex_test::outcomes(db_.get(), "SELECT regex('abc', 'b')"), rows{"1"});
  }

  // For n = 1, 2 ... the statement's outcomes when its nth counted
  // allocation fails, until a run reaches no nth allocation; checks each.
  void fail_each_allocation_in_turn(const statement_case& c) {
    const regex_test::statement stmt = regex_test::prepare(db_.get(), c.sql);
    int stopped = 0;
    long n = 1;
    for (;; ++n) {
      ASSERT_LT(n, 10'000) << "still allocating";
      fail_allocation(n);
      const rows seen = regex_test::outcomes(stmt.get());  // steps and resets
      const bool failed = allocation_failed();
      fail_allocation(0);
      if (!failed) {
        EXPECT_EQ(seen, c.expected) << "with no failing allocation";
        break;
      }
      if (seen == c.expected) continue;  // the library did without the memory
      ++stopped;
      ASSERT_FALSE(seen.empty()) << "allocation " << n;
      ASSERT_LE(seen.size(), c.expected.size()) << "allocation " << n;
      EXPECT_EQ(rows(seen.begin(), seen.end() - 1),
                rows(c.expected.begin(), c.expected.begin() + (seen.size() - 1)))
          << "allocation " << n;
      EXPECT_EQ(seen.back(), regex_test::out_of_memory_error) << "allocation " << n;
    }
    // The injection must have reached the path at all.
    EXPECT_GT(stopped, 0) << n - 1 << " allocations";
    RecordProperty("allocations", static_cast<int>(n - 1));
    RecordProperty("stopped_with_the_error", stopped);
  }

  const regex_test::database db_ = open_database_under_watch();
};

TEST_P(out_of_memory, every_failing_allocation_ends_in_the_answer_or_the_error) {
  fail_each_allocation_in_turn(GetParam());
}

INSTANTIATE_TEST_SUITE_P(regex, out_of_memory, testing::ValuesIn(statements),
                         [](const testing::TestParamInfo<statement_case>& info) {
                           return std::string(info.param.name);
                         });

// The first call on a thread also allocates: the library's thread-local
// data, which the C library makes on a thread's first use of a library
// loaded at run time. Failing that must end the call like any other
// exhausted memory, not the process.
TEST(out_of_memory_on_a_new_thread, first_call_ends_in_the_answer_or_the_error) {
  const regex_test::database db = open_database_under_watch();
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 1'000) << "still allocating";
    rows seen;
    bool failed = false;
    std::thread([&] {
      fail_allocation(n);
      seen = regex_test::outcomes(db.get(), "SELECT regex('a subject of some length', 'SUBJECT')");
      failed = allocation_failed();
      fail_allocation(0);
    }).join();
    if (!failed) {
      EXPECT_EQ(seen, rows{"1"});
      break;
    }
    EXPECT_TRUE(seen == rows{"1"} || seen == rows{regex_test::out_of_memory_error})
        << "allocation " << n << ": " << testing::PrintToString(seen);
  }
}

}  // namespace
}  // namespace regex_oom
