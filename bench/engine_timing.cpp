/*
 * Times PCRE alone on text already read out of SQLite. A column is first read into one packed
 * buffer, outside the clock; a run then walks its rows and hands each to a matcher, which keeps
 * the counts until the clock is stopped. With one pattern, the compile comes before the clock
 * starts; with a pattern per row, tables and compiles fall inside the timed loop. Compiled code
 * refers to its character tables, so the tables must live at least as long.
 */
#include "engine_timing.h"

#include <pcre.h>

#include <array>
#include <chrono>
#include <stdexcept>

#include "engine/engine_settings.h"
#include "engine/match_frames.h"
#include "text/utf8_text.h"

namespace regex_bench {
namespace {

constexpr int compile_options = regex_ext::engine_settings::regex_compile_options;
// regex()'s, but PCRE checks the UTF-8 itself: the engine's cost is that of
// PCRE used plainly.
constexpr int exec_options = regex_ext::engine_settings::exec_options & ~PCRE_NO_UTF8_CHECK;

// The state of one run: the limit block and capture vector are reused by every match, and the two
// counters start at zero, so each run needs a fresh matcher.
struct matcher {
  pcre_extra limits{};
  std::array<int, regex_ext::engine_settings::capture_vector_size> capture_vector{};
  long long matches = 0;
  long long stopped_by_limit = 0;
  regex_ext::match_frame_block first_frames;

  // The limit that regex() sets, from its budget of frames.
  matcher() {
    // PCRE reads only the fields of the block whose flag is set, so without this flag the limit
    // below would be ignored.
    limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    limits.match_limit_recursion = regex_ext::match_recursion_limit();
  }

  void match(const pcre* code, std::string_view subject) {
    // Where regex() takes the interpreter's frames from.
    const regex_ext::match_frame_arena frames(first_frames);
    const int rc =
        pcre_exec(code, &limits, subject.data(), static_cast<int>(subject.size()), 0, exec_options,
                  capture_vector.data(), static_cast<int>(capture_vector.size()));
    // Zero is a match too: PCRE returns it when the capture vector is too small for all the
    // groups.
    if (rc >= 0) {
      ++matches;
    } else if (rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT) {
      ++stopped_by_limit;
    } else if (rc != PCRE_ERROR_NOMATCH) {
      // Any other code is an error and not an answer, so it ends the run instead of passing as a
      // row without a match.
      throw std::runtime_error("pcre_exec failed with " + std::to_string(rc));
    }
  }

  engine_outcome outcome(std::chrono::steady_clock::time_point start) const {
    const auto stop = std::chrono::steady_clock::now();
    return {{matches, std::chrono::duration<double, std::nano>(stop - start).count()},
            stopped_by_limit};
  }
};

// Fresh character tables, as a function that makes its pattern anew must.
pcre_tables_owner make_tables() {
  pcre_tables_owner tables(pcre_maketables());
  if (!tables) throw std::bad_alloc();
  return tables;
}

// Every pattern of the benchmark compiles, so a pattern that does not is a
// fault in its data.
regex_ext::pcre_code_owner compile(const char* pattern, const unsigned char* tables) {
  const char* reason = nullptr;
  int offset = 0;
  // PCRE sets reason to a static string, which must not be freed.
  regex_ext::pcre_code_owner code(pcre_compile(pattern, compile_options, &reason, &offset, tables));
  if (!code) {
    throw std::runtime_error(std::string("pattern ") + pattern + " does not compile at offset " +
                             std::to_string(offset) + ": " + reason);
  }
  return code;
}

}  // namespace

void pcre_tables_release::operator()(const unsigned char* tables) const noexcept {
  pcre_free(const_cast<unsigned char*>(tables));
}

engine_column engine_column::read(sqlite3* db, const std::string& table,
                                  const std::string& column) {
  const std::string sql = "SELECT " + column + " FROM " + table;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  }
  engine_column result;
  while (sqlite3_step(select) == SQLITE_ROW) {
    // SQLite's pointer holds only until the next step, so the text is converted and copied within
    // this pass.
    const auto* host_text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    result.starts_.push_back(result.bytes_.size());
    result.bytes_ += regex_ext::text_to_utf8(regex_ext::utf8_to_text(host_text));
    result.bytes_ += '\0';
  }
  sqlite3_finalize(select);
  return result;
}

// For rows "ab" and "c" the buffer holds 5 bytes and the starts are 0 and 3: row 0 has length 3 -
// 0 - 1 = 2, and row 1, which ends with the buffer, 5 - 3 - 1 = 1.
std::string_view engine_column::operator[](std::size_t row) const noexcept {
  const std::size_t start = starts_[row];
  const std::size_t end = row + 1 < starts_.size() ? starts_[row + 1] : bytes_.size();
  return {bytes_.data() + start, end - start - 1};  // without the zero byte
}

engine_pattern::engine_pattern(const std::string& utf8_pattern)
    : tables_(make_tables()), code_(compile(utf8_pattern.c_str(), tables_.get())) {}

engine_outcome engine_pattern::run(const engine_column& subjects) const {
  matcher m;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t row = 0; row < subjects.rows(); ++row) m.match(code_.get(), subjects[row]);
  return m.outcome(start);
}

// Rows are paired by position, so patterns needs at least as many rows as subjects. Patterns a, a,
// b, a cost three compiles, since only the previous row is compared.
engine_outcome run_row_patterns(const engine_column& subjects, const engine_column& patterns) {
  matcher m;
  pcre_tables_owner tables;
  regex_ext::pcre_code_owner code;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t row = 0; row < subjects.rows(); ++row) {
    // On row 0 code is null, so the test stops before it reads row - 1.
    if (!code || patterns[row] != patterns[row - 1]) {
      code.reset();  // before the tables it was compiled with
      tables = make_tables();
      code = compile(patterns[row].data(), tables.get());
    }
    m.match(code.get(), subjects[row]);
  }
  return m.outcome(start);
}

}  // namespace regex_bench
