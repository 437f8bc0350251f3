// PCRE run directly, with regex()'s compile options, execution options,
// start offset, capture vector and limit block, over the bytes regex()'s
// straightforward path hands to it: the cost of the match alone.
#pragma once

#include <pcre.h>
#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pcre_owners.h"
#include "sql_timing.h"

namespace regex_bench {

// One column of a table, as the engine reads it: for each row, the UTF-8 the
// straightforward path makes from the host's text (decoded up to its first
// zero byte, ill-formed bytes repaired), each zero-terminated.
class engine_column {
 public:
  static engine_column read(sqlite3* db, const std::string& table, const std::string& column);

  std::size_t rows() const noexcept { return starts_.size(); }
  std::string_view operator[](std::size_t row) const noexcept;

 private:
  std::string bytes_;
  std::vector<std::size_t> starts_;
};

struct engine_outcome {
  timed_count run;
  // Rows where the match limit or the recursion limit stopped the match;
  // regex() answers 0 for them, and so does the count.
  long long stopped_by_limit;
};

// Character tables from pcre_maketables, freed as PCRE allocated them.
struct pcre_tables_release {
  void operator()(const unsigned char* tables) const noexcept;
};
using pcre_tables_owner = std::unique_ptr<const unsigned char, pcre_tables_release>;

// One pattern, compiled once with its own character tables.
class engine_pattern {
 public:
  // Throws std::runtime_error when PCRE rejects the pattern.
  explicit engine_pattern(const std::string& utf8_pattern);

  engine_outcome run(const engine_column& subjects) const;

 private:
  pcre_tables_owner tables_;  // outlives the code compiled with it
  regex_ext::pcre_code_owner code_;
};

// A pattern per row: character tables and compile whenever the row's pattern
// differs from the previous row's, match on every row, which is the least any
// function can do with a pattern that changes.
engine_outcome run_row_patterns(const engine_column& subjects, const engine_column& patterns);

}  // namespace regex_bench
