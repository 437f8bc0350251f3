// The library's entry point driven with routine tables of our own: the real
// table of the linked SQLite with one routine replaced, to play hosts that
// behave as SQLite's contract allows but the default build never does.
//
// The library keeps every table it is given, so each table here lives until
// the program ends. It has room for a few: tests/sql/routine_slots_test.cpp
// takes it to its limit, in a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routine_tables.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

// A connection that loads the library through its entry point with a table
// of the test's own. The library keeps every table it is given, so each
// test's table is static.
class routine_table : public testing::Test {
 protected:
  // The load must succeed and leave the error message alone.
  void load_with(const sqlite3_api_routines& routines) {
    char untouched[] = "left alone";
    char* message = untouched;
    ASSERT_EQ(library_entry_point()(db_.get(), &message, &routines), SQLITE_OK);
    EXPECT_EQ(message, untouched);
  }

  const database db_ = open_database();
};

// A host that cannot keep auxiliary data: it releases the object inside
// set_auxdata, as SQLite does when it runs out of memory there.
int released_at_once = 0;
void release_at_once(sqlite3_context*, int, void* data, void (*release)(void*)) {
  ++released_at_once;
  if (release != nullptr) release(data);
}

TEST_F(routine_table, host_that_drops_every_pattern_still_gets_right_answers) {
  static sqlite3_api_routines routines = linked_routines();
  routines.set_auxdata = release_at_once;
  ASSERT_NO_FATAL_FAILURE(load_with(routines));

  constexpr int row_count = 1000;
  execute(db_.get(),
          "CREATE TABLE subjects(id INTEGER PRIMARY KEY, subject);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
              std::to_string(row_count) +
              ") INSERT INTO subjects(subject)"
              " SELECT CASE i % 4 WHEN 0 THEN 'abc' WHEN 1 THEN 'xyz' WHEN 2 THEN NULL"
              " ELSE CAST(X'41FF42' AS TEXT) END FROM n;");
  rows expected;
  for (int i = 0; i < row_count; ++i) expected.push_back(i % 4 == 0 || i % 4 == 3 ? "1" : "0");

  // A pattern the host did not keep is offered again only now and then: the
  // rows are answered from the connection's cache without handing anything
  // over.
  EXPECT_EQ(outcomes(db_.get(), "SELECT regex(subject, 'b') FROM subjects ORDER BY id"), expected);
  EXPECT_GE(released_at_once, 1);
  EXPECT_LE(released_at_once, row_count / 32);

  const int before_bound = released_at_once;
  const statement bound = prepare(db_.get(), "SELECT regex(subject, ?1) FROM subjects ORDER BY id");
  sqlite3_bind_text(bound.get(), 1, "B", -1, SQLITE_STATIC);
  EXPECT_EQ(outcomes(bound.get()), expected);
  EXPECT_GE(released_at_once, before_bound + 1);
  EXPECT_LE(released_at_once, before_bound + row_count / 32);

  // A faulty pattern is answered from the cache, with nothing to hand over.
  const int before_faulty = released_at_once;
  EXPECT_EQ(
      outcomes(db_.get(), "SELECT regex(subject, 'b(') FROM subjects WHERE id > 2 ORDER BY id"),
      (rows{"0", compile_error(2, "missing )")}));
  EXPECT_EQ(released_at_once, before_faulty);
}

struct registration {
  int calls = 0;
  std::string name;
  int arguments = 0;
  int text_encoding = 0;
  void* user_data = nullptr;
  bool has_function = false;
  bool has_step = false;
  bool has_final = false;
  bool has_destroy = false;
} recorded;

using scalar_function = void (*)(sqlite3_context*, int, sqlite3_value**);

int record_registration(sqlite3* db, const char* name, int arguments, int text_encoding,
                        void* user_data, scalar_function function, scalar_function step,
                        void (*final)(sqlite3_context*), void (*destroy)(void*)) {
  ++recorded.calls;
  recorded.name = name;
  recorded.arguments = arguments;
  recorded.text_encoding = text_encoding;
  recorded.user_data = user_data;
  recorded.has_function = function != nullptr;
  recorded.has_step = step != nullptr;
  recorded.has_final = final != nullptr;
  recorded.has_destroy = destroy != nullptr;
  return linked_routines().create_function_v2(db, name, arguments, text_encoding, user_data,
                                              function, step, final, destroy);
}

TEST_F(routine_table, registers_one_plain_two_argument_scalar_named_regex) {
  static sqlite3_api_routines routines = linked_routines();
  routines.create_function_v2 = record_registration;
  ASSERT_NO_FATAL_FAILURE(load_with(routines));

  EXPECT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.name, "regex");
  EXPECT_EQ(recorded.arguments, 2);
  EXPECT_EQ(recorded.text_encoding, SQLITE_UTF8);  // and no flag beside it
  // The user data is the connection's pattern cache, which SQLite frees.
  EXPECT_NE(recorded.user_data, nullptr);
  EXPECT_TRUE(recorded.has_destroy);
  EXPECT_TRUE(recorded.has_function);
  EXPECT_FALSE(recorded.has_step);
  EXPECT_FALSE(recorded.has_final);
  EXPECT_EQ(outcomes(db_.get(), "SELECT regex('ABC', 'b')"), rows{"1"});
}

// As SQLite does when it refuses, the user data's destructor runs at once.
int refuse_registration(sqlite3*, const char*, int, int, void* user_data, scalar_function,
                        scalar_function, void (*)(sqlite3_context*), void (*destroy)(void*)) {
  if (destroy != nullptr) destroy(user_data);
  return SQLITE_NOMEM;
}

// A refused registration is not the entry point's to report: the load
// succeeds and SQLite reports the missing function where it is called.
TEST_F(routine_table, refused_registration_still_loads) {
  static sqlite3_api_routines routines = linked_routines();
  routines.create_function_v2 = refuse_registration;
  ASSERT_NO_FATAL_FAILURE(load_with(routines));

  const prepare_result prepared = prepare_error(db_.get(), "SELECT regex('a', 'a')");
  EXPECT_EQ(prepared.code, SQLITE_ERROR);
  EXPECT_EQ(prepared.message, "no such function: regex");
}

}  // namespace
}  // namespace regex_test
