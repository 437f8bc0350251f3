// Loads that come and go as a long-running host makes them: a connection
// opens, loads the built library, runs a statement whose constant pattern
// reaches the JIT, and closes, over and over; and two copies of the library
// at two paths load in turn. Once loaded, the library stays in the process
// (it is linked with -z nodelete), so no load may cost memory, address space
// or a static TLS block of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

// Rows enough for the constant pattern to move to the JIT, though the
// prefilter answers every other row.
constexpr int row_count = 2 * rows_past_the_jit_step;
const jit_statement jit_query =
    constant_pattern_over_rows(row_count, {{"'abc'", true}, {"'xyz'", false}}, "'B'");

const rows& jit_answers() { return jit_query.answers; }

// The query's answers after db loads the library at path, or why the load
// failed.
rows load_and_query(sqlite3* db, const std::string& path) {
  sqlite3_enable_load_extension(db, 1);
  char* message = nullptr;
  if (sqlite3_load_extension(db, path.c_str(), nullptr, &message) != SQLITE_OK) {
    const std::string text = message ? message : "";
    sqlite3_free(message);
    return {"load failed: " + text};
  }
  return outcomes(db, jit_query.sql);
}

// One cycle: a new connection loads the library, queries and closes.
rows load_query_close(const std::string& path) {
  return load_and_query(open_database().get(), path);
}

struct footprint {
  long address_space_kib;
  long resident_kib;
};

footprint current_footprint() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident_pages = 0;
  if (!(statm >> pages >> resident_pages)) throw std::runtime_error("cannot read /proc/self/statm");
  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  return {pages * page_kib, resident_pages * page_kib};
}

// The first cycles settle what any process keeps once the library has run:
// the library itself, the JIT's first executable chunk, malloc's arenas.
// After that, nothing may grow but by a one-time step of the heap (64 KiB
// here, the same over 20,000 cycles as over 80,000). The tolerance, 512 KiB
// over the 19,000 cycles measured, leaves room for that on other machines
// and still fails any steady loss of 28 bytes or more per cycle: less than
// a compiled pattern, and far less than the 8 KiB of memory and 64 KiB of
// address space that each reload of the library cost before it stayed.
TEST(load_cycles, memory_and_address_space_stay_flat_over_20000_load_query_close_cycles) {
  constexpr int settling_cycles = 1000;
  constexpr int cycles = 20000;
  constexpr long tolerance_kib = 512;
  for (int cycle = 0; cycle < settling_cycles; ++cycle) {
    ASSERT_EQ(load_query_close(library_path), jit_answers()) << "cycle " << cycle;
  }
  const footprint settled = current_footprint();
  for (int cycle = settling_cycles; cycle < cycles; ++cycle) {
    ASSERT_EQ(load_query_close(library_path), jit_answers()) << "cycle " << cycle;
  }
  const footprint last = current_footprint();
  EXPECT_LE(last.resident_kib - settled.resident_kib, tolerance_kib)
      << "resident from " << settled.resident_kib << " KiB to " << last.resident_kib << " KiB";
  EXPECT_LE(last.address_space_kib - settled.address_space_kib, tolerance_kib)
      << "address space from " << settled.address_space_kib << " KiB to " << last.address_space_kib
      << " KiB";
}

// Two paths are two libraries to the dynamic loader, each with a static TLS
// block of its own. Here each connection stays open until the next, on the
// other copy, has loaded and answered, as in a host that keeps a few
// connections: had an unload come with the last close, each load would
// leave a hole in the static TLS area, which soon has no room left.
TEST(load_cycles, two_copies_at_two_paths_load_in_turn_1000_times) {
  namespace fs = std::filesystem;
  char directory_template[] = "/tmp/regex-copies-XXXXXX";
  ASSERT_NE(mkdtemp(directory_template), nullptr);
  const fs::path directory = directory_template;
  const std::string copies[] = {directory / "regex-one.so", directory / "regex-two.so"};
  for (const std::string& copy : copies) fs::copy_file(library_path, copy);

  constexpr int loads = 1000;
  database previous;
  for (int load = 0; load < loads; ++load) {
    database current = open_database();
    ASSERT_EQ(load_and_query(current.get(), copies[load % 2]), jit_answers())
        << "load " << load + 1;
    previous = std::move(current);
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace regex_test
