// The library's room for routine tables, taken to its limit: each distinct
// table that loads takes a slot of its own, once, also when loads race on
// several threads while other connections' calls run; every call goes
// through the table its connection loaded with; one table too many is
// refused with a message made by that host's own allocator; and the tables
// already held still load afterwards.
//
// Slots are never given back, so this is one test in a process of its own.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <latch>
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

// The limit the library documents.
constexpr std::size_t slot_count = 8;
constexpr std::size_t table_count = slot_count + 1;
constexpr std::size_t refused_table = slot_count;

const std::string refusal =
    "the regex extension serves at most 8 SQLite libraries in one process, and as many others "
    "have loaded it already";

// Each table is the linked one with result_int replaced by a routine that
// counts the answers given through that table alone.
std::array<std::atomic<int>, table_count> answers_through{};

template <std::size_t Table>
void count_answer(sqlite3_context* context, int answer) {
  answers_through[Table].fetch_add(1, std::memory_order_relaxed);
  linked_routines().result_int(context, answer);
}

int messages_made = 0;
char* count_message(const char* format, ...) {
  ++messages_made;
  va_list arguments;
  va_start(arguments, format);
  char* message = linked_routines().vmprintf(format, arguments);
  va_end(arguments);
  return message;
}

template <std::size_t... Table>
std::array<sqlite3_api_routines, table_count> make_tables(std::index_sequence<Table...>) {
  std::array<sqlite3_api_routines, table_count> made;
  made.fill(linked_routines());
  ((made[Table].result_int = count_answer<Table>), ...);
  made[refused_table].mprintf = count_message;
  return made;
}

std::array<sqlite3_api_routines, table_count>& tables() {
  static auto made = make_tables(std::make_index_sequence<table_count>());
  return made;
}

// Past the JIT step, with a third of the rows (xyz) left to the prefilter.
constexpr int row_count = 2 * rows_past_the_jit_step;
const jit_statement query = constant_pattern_over_rows(
    row_count, {{"'abc'", true}, {"'xyz'", false}, {"'ABBA'", true}}, "'b'");

const rows& expected_answers() { return query.answers; }

// Looked up once, before the threads start: dlopen lets one caller through
// at a time, which would keep their loads from racing.
entry_point entry() {
  static const entry_point found = library_entry_point();
  return found;
}

int load_with(sqlite3* db, std::size_t table, char** message) {
  return entry()(db, message, &tables()[table]);
}

// The query's answers on a connection after it loads with the table.
rows answers_after_loading_with(sqlite3* db, std::size_t table) {
  char* message = nullptr;
  const int code = load_with(db, table, &message);
  if (code != SQLITE_OK) {
    const std::string text = message ? message : "";
    sqlite3_free(message);
    return {"load failed: " + text};
  }
  return outcomes(db, query.sql);
}

rows answers_after_loading_with(std::size_t table) {
  return answers_after_loading_with(open_database().get(), table);
}

TEST(routine_slots, each_table_takes_one_slot_until_none_is_left) {
  tables();
  entry();

  // Eight threads load four tables, two threads each, all at the same moment
  // first (each spins until the last one is ready, for the closest start),
  // then each round on a new connection while the other threads' calls run.
  // A race lost in claiming a slot shows as answers counted by another table,
  // or as slots missing further on.
  constexpr std::size_t racing_tables = 4;
  constexpr int threads_per_table = 2;
  constexpr int rounds = 20;
  std::latch ready(racing_tables * threads_per_table);
  std::atomic<bool> start{false};
  std::array<std::atomic<int>, racing_tables> wrong_rounds{};
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < racing_tables * threads_per_table; ++t) {
    threads.emplace_back([&, table = t % racing_tables] {
      const database first = open_database();
      ready.count_down();
      while (!start.load()) {
      }
      int wrong = answers_after_loading_with(first.get(), table) != expected_answers();
      for (int round = 1; round < rounds; ++round) {
        wrong += answers_after_loading_with(table) != expected_answers();
      }
      wrong_rounds[table] += wrong;
    });
  }
  ready.wait();
  start = true;
  threads.clear();
  for (std::size_t table = 0; table < racing_tables; ++table) {
    EXPECT_EQ(wrong_rounds[table], 0) << "table " << table;
    EXPECT_EQ(answers_through[table], threads_per_table * rounds * row_count) << "table " << table;
  }

  // Had a racing table taken two slots, or none, these would not all fit.
  for (std::size_t table = racing_tables; table < slot_count; ++table) {
    EXPECT_EQ(answers_after_loading_with(table), expected_answers()) << "table " << table;
    EXPECT_EQ(answers_through[table], row_count) << "table " << table;
  }

  // The ninth table is refused, with a message of its own host's making for
  // the caller to free, and its connection gets no regex().
  {
    const database db = open_database();
    char* message = nullptr;
    EXPECT_EQ(load_with(db.get(), refused_table, &message), SQLITE_ERROR);
    EXPECT_EQ(message ? std::string(message) : "no message", refusal);
    EXPECT_EQ(messages_made, 1);
    sqlite3_free(message);
    EXPECT_EQ(load_with(db.get(), refused_table, nullptr), SQLITE_ERROR);
    EXPECT_EQ(messages_made, 1);  // none made with nowhere to put it
    EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM pragma_function_list WHERE name = 'regex'"),
              rows{"0"});
  }
  EXPECT_EQ(answers_through[refused_table], 0);

  // Every table held still loads, each into the slot it already has.
  for (std::size_t table = 0; table < slot_count; ++table) {
    const int before = answers_through[table];
    EXPECT_EQ(answers_after_loading_with(table), expected_answers()) << "table " << table;
    EXPECT_EQ(answers_through[table], before + row_count) << "table " << table;
  }
}

}  // namespace
}  // namespace regex_test
