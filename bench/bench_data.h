// The benchmark's data: log lines, titles, paragraphs, rows that carry their
// own pattern, log lines with ill-formed bytes, and a table of rules to join
// log lines with, all made from a fixed seed, so that every run and every
// machine sees the same bytes.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace regex_bench {

// Subjects are column x, patterns column p.
enum class table_columns { subject, subject_and_pattern, pattern };

struct bench_table {
  std::string name;
  std::size_t rows;
  table_columns columns;
};

// The tables at a scale of 1 (200,000 log lines ...) or a fraction of it. The
// tables of rules keep their sizes at every scale.
std::vector<bench_table> bench_tables(double scale);

// Creates and fills the tables in db, in one transaction. Every subject is
// stored as a blob cast to text, so ill-formed bytes and zero bytes reach the
// functions as they were written.
void generate_tables(sqlite3* db, const std::vector<bench_table>& tables);

}  // namespace regex_bench
