// The connection's pattern cache holds no more than the guide states, 8 MiB,
// whatever its patterns: short or long, with literals read for the
// prefilter or not, used once, three times (the third use reads the literals) or
// often enough to reach the JIT. What it holds is the growth of the heap and
// of the JIT's mappings over one statement that passes many more patterns
// through the cache than it can keep; the connection stays open, so the cache
// is still full when it is measured.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "process_memory.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

constexpr std::size_t stated_bound = 8 * 1024 * 1024;
// The connection's own fixed memory beside the cache: match scratch, the
// last oversized pattern's slot, SQLite's statement.
constexpr std::size_t fixed_slack = 512 * 1024;

// Pattern i as an SQL expression of the integer i; every i gives another.
struct pattern_kind {
  const char* name;
  std::string expression;
  int distinct;  // enough that together they would hold several times the bound
};

std::string alternatives(int count, const char* word) {
  std::string expression = "'('";
  for (int k = 0; k < count; ++k) {
    expression += std::string(" || '") + (k ? "|" : "") + word + std::to_string(k) + "x' || i";
  }
  return expression + " || ')'";
}

const std::vector<pattern_kind> kinds = {
    // A few hundred bytes each with their code.
    {"short", "'^row ' || i || '$'", 40'000},
    // The prefilter keeps eight literals of some 30 bytes for each.
    {"eight literal alternatives", alternatives(8, "connection refused by peer "), 12'000},
    // Some kilobytes of code, and of JIT code.
    {"64 alternatives with classes", alternatives(64, "w\\d+"), 3'000},
};

struct case_uses {
  int uses;
  const char* meaning;
};
const case_uses use_counts[] = {
    {1, "used once"}, {3, "used three times"}, {20, "reaching the JIT"}};

std::size_t held_now() { return heap_bytes_in_use() + executable_anonymous_bytes(); }

TEST(cache_bound, the_cache_holds_at_most_the_stated_bytes_whatever_its_patterns) {
  for (const pattern_kind& kind : kinds) {
    for (const case_uses& use : use_counts) {
      const database db = open_database_with_library();
      // The connection's first call makes what every later call shares.
      ASSERT_EQ(outcomes(db.get(), "SELECT regex('a', 'a' || '')"), std::vector<std::string>{"1"});
      const std::size_t before = held_now();
      // Pattern i on rows i * uses to i * uses + uses - 1, one after another.
      const int rows = kind.distinct * use.uses;
      const std::string pattern = "(SELECT " + kind.expression + " FROM (SELECT n / " +
                                  std::to_string(use.uses) + " AS i))";
      outcomes(db.get(),
               "WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r WHERE n + 1 < " +
                   std::to_string(rows) + ") SELECT count(*) FROM r WHERE regex('row ' || n, " +
                   pattern + ")");
      const std::size_t held = held_now() - before;
      EXPECT_LE(held, stated_bound + fixed_slack) << kind.name << ", " << use.meaning;
      std::printf("%s, %s: %zu KiB held\n", kind.name, use.meaning, held / 1024);
    }
  }
}

}  // namespace
}  // namespace regex_test
