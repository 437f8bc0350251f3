#include "bench_data.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace regex_bench {
namespace {

constexpr std::uint64_t base_seed = 0x5EED'2024'0317'0001ull;

// SplitMix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class random_source {
 public:
  explicit random_source(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) noexcept { return static_cast<std::size_t>(next() % n); }
  bool per_mille(unsigned chance) noexcept { return below(1000) < chance; }
  std::string_view pick(std::span<const std::string_view> words) noexcept {
    return words[below(words.size())];
  }

 private:
  std::uint64_t state_;
};

// No word here ends in "ing" or holds "error", "timeout", "refused", "reset"
// or "xylograph": those appear only where the generator puts them.
constexpr std::string_view plain_words[] = {
    "request",  "server", "client",   "worker",  "cache",   "queue",   "user",    "session",
    "token",    "disk",   "node",     "cluster", "shard",   "index",   "query",   "table",
    "page",     "file",   "socket",   "peer",    "host",    "port",    "handler", "job",
    "task",     "batch",  "stream",   "buffer",  "lock",    "thread",  "process", "memory",
    "config",   "update", "delete",   "insert",  "commit",  "backup",  "replica", "leader",
    "timer",    "retry",  "limit",    "quota",   "write",   "read",    "open",    "close",
    "start",    "stop",   "ready",    "done",    "slow",    "fast",    "new",     "old",
    "primary",  "after",  "before",   "from",    "with",    "for",     "and",     "the",
    "to",       "of",     "in",       "on",      "by",      "at",      "was",     "is",
    "not",      "all",    "any",      "each",    "next",    "last",    "first",   "ms",
    "bytes",    "ok",     "failed",   "granted", "expired", "closed",  "opened",  "sent",
    "dropped",  "queued", "accepted", "river",   "light",   "garden",  "winter",  "house",
    "city",     "night",  "story",    "water",   "stone",   "voice",   "letter",  "road",
    "mountain", "window", "silence",  "summer",  "history", "journey", "forest",
};

constexpr std::string_view non_ascii_words[] = {
    "café", "Straße", "東京", "naïve",  "Zürich", "Ελλάδα", "Москва", "façade",
    "CAFÉ", "straße", "São",  "Kraków", "résumé", "北京",   "Ærø",    "señor",
};

constexpr std::string_view ing_words[] = {
    "running", "thing",   "morning", "evening", "building", "nothing", "string",    "spring",
    "king",    "reading", "waiting", "writing", "bring",    "during",  "something", "feeling",
};

constexpr std::string_view failure_words[] = {"timeout", "refused", "reset"};
// Weighted by repetition: one line in twenty is an ERROR, which "error" takes.
constexpr std::string_view levels[] = {"INFO",  "INFO",  "INFO",  "INFO", "INFO", "INFO", "INFO",
                                       "INFO",  "INFO",  "INFO",  "INFO", "INFO", "INFO", "INFO",
                                       "DEBUG", "DEBUG", "DEBUG", "WARN", "WARN", "ERROR"};
constexpr std::string_view components[] = {"api", "db", "auth", "sched", "io", "net", "gc"};
constexpr std::string_view title_prefixes[] = {"Theory", "There", "These", "Theme", "Therapy"};

// Each is ill-formed UTF-8: a stray byte, a lone continuation, an overlong,
// an encoded surrogate, a code point above U+10FFFF, two truncated
// sequences, and a five-byte form.
constexpr std::string_view ill_formed_bytes[] = {
    "\xFF",
    "\x80",
    "\xC0\xAF",
    "\xED\xA0\x80",
    "\xF4\x90\x80\x80",
    "\xE6\x9D",
    "\xC3",
    "\xF8\x88\x80\x80\x80",
};

void append_number(std::string& out, random_source& rng, int digits) {
  for (int k = 0; k < digits; ++k) out += static_cast<char>('0' + rng.below(10));
}

// Any day of March 2024; the time of day follows the row.
void append_timestamp(std::string& out, random_source& rng, std::size_t row) {
  const std::size_t seconds = row * 3 % 86400;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "2024-03-%02zuT%02zu:%02zu:%02zu.%03zuZ", 1 + rng.below(28),
                seconds / 3600, seconds / 60 % 60, seconds % 60, rng.below(1000));
  out += stamp;
}

// One word of a log message: mostly plain words and numbers, some non-ASCII
// (3%), phone-like numbers, failure words and "error".
void append_log_word(std::string& out, random_source& rng) {
  const std::size_t roll = rng.below(1000);
  if (roll < 30) {
    out += rng.pick(non_ascii_words);
  } else if (roll < 180) {
    append_number(out, rng, 1 + static_cast<int>(rng.below(5)));
  } else if (roll < 187) {
    append_number(out, rng, 3);
    out += '-';
    append_number(out, rng, 4);
  } else if (roll < 191) {
    out += rng.pick(failure_words);
  } else if (roll < 194) {
    out += "error";
  } else {
    out += rng.pick(plain_words);
  }
}

// About 120 bytes: a timestamp, a level, a component and a message.
std::string log_line(random_source& rng, std::size_t row) {
  std::string line;
  append_timestamp(line, rng, row);
  line += ' ';
  line += rng.pick(levels);
  line += " [";
  line += rng.pick(components);
  line += '-';
  append_number(line, rng, 2);
  line += "]";
  const std::size_t target = 110 + rng.below(21);
  while (line.size() < target) {
    line += ' ';
    append_log_word(line, rng);
  }
  return line;
}

// Puts bytes at a word boundary (just after a space) picked at random.
void insert_at_word_start(std::string& line, random_source& rng, std::string_view bytes) {
  std::size_t at = line.find(' ', rng.below(line.size()));
  at = at == std::string::npos ? line.size() : at + 1;
  line.insert(at, bytes);
}

std::string ill_formed(random_source& rng) { return std::string(rng.pick(ill_formed_bytes)); }

std::string logs_row(random_source& rng, std::size_t row) {
  std::string line = log_line(rng, row);
  if (rng.per_mille(5)) insert_at_word_start(line, rng, ill_formed(rng));
  return line;
}

// Every line has one to three ill-formed sequences; one in a hundred also
// has a zero byte, past which a function reading text sees nothing.
std::string broken_row(random_source& rng, std::size_t row) {
  std::string line = log_line(rng, row);
  const std::size_t repairs = 1 + rng.below(3);
  for (std::size_t k = 0; k < repairs; ++k) insert_at_word_start(line, rng, ill_formed(rng));
  if (rng.per_mille(10)) insert_at_word_start(line, rng, std::string_view("\0", 1));
  return line;
}

void append_capitalised(std::string& out, std::string_view word) {
  const std::size_t start = out.size();
  out += word;
  if (out[start] >= 'a' && out[start] <= 'z') out[start] = static_cast<char>(out[start] - 32);
}

// About 40 bytes. A fifth start with "The", some with a word that only
// begins with "the" ("Theory"), which ^the\b must not take.
std::string title_row(random_source& rng, std::size_t /*row*/) {
  std::string title;
  const std::size_t roll = rng.below(100);
  if (roll < 20) {
    title += "The";
  } else if (roll < 25) {
    title += rng.pick(title_prefixes);
  } else {
    append_capitalised(title, rng.pick(plain_words));
  }
  const std::size_t target = 30 + rng.below(21);
  while (title.size() < target) {
    title += ' ';
    if (rng.per_mille(30)) {
      title += rng.pick(non_ascii_words);
    } else {
      append_capitalised(title, rng.pick(plain_words));
    }
  }
  return title;
}

// About 1 KB of sentences. Half of the paragraphs hold no word that ends in
// "ing" at all, so [a-z]+ing\b must try every position of them.
std::string paragraph_row(random_source& rng, std::size_t /*row*/) {
  const bool with_ing_words = rng.below(2) == 0;
  std::string text;
  const std::size_t target = 900 + rng.below(201);
  while (text.size() < target) {
    const std::size_t words = 6 + rng.below(13);
    for (std::size_t k = 0; k < words; ++k) {
      if (k > 0) text += ' ';
      const std::size_t roll = rng.below(1000);
      if (roll < 30) {
        text += rng.pick(non_ascii_words);
      } else if (with_ing_words && roll < 50) {
        text += rng.pick(ing_words);
      } else if (k == 0) {
        append_capitalised(text, rng.pick(plain_words));
      } else {
        text += rng.pick(plain_words);
      }
    }
    text += ". ";
  }
  return text;
}

// A pattern made for one row: literals, anchors, classes, alternations,
// repeats and non-ASCII letters, all of which compile.
std::string row_pattern(random_source& rng) {
  const std::string word(rng.pick(plain_words));
  const std::string other(rng.pick(plain_words));
  switch (rng.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return word;
    case 4:
      return "\\b" + word + "\\b";
    case 5:
      return "^2024-03-" + std::to_string(10 + rng.below(19)) + "T";
    case 6:
      return word + "\\s+\\d+";
    case 7:
      return "(" + word + "|" + other + "|" + std::string(rng.pick(failure_words)) + ")";
    case 8:
      return rng.below(2) == 0 ? "\\d{3}-\\d{4}" : "caf[eé]|stra(ß|ss)e";
    default:
      return word + ".*" + other;
  }
}

// A pattern of a grammar wide enough that a table of 100,000 of them holds
// no pattern twice: words, \d, \s, \b, alternations and anchors, shaped like
// the rules a user matches log lines with.
std::string rule_pattern(random_source& rng) {
  const std::string word(rng.pick(plain_words));
  const std::string other(rng.pick(plain_words));
  switch (rng.below(8)) {
    case 0:
      return word + "\\s+" + other;
    case 1:
      return "\\b" + word + "\\b.*\\b" + other + "\\b";
    case 2:
      return "(" + word + "|" + other + "|" + std::string(rng.pick(plain_words)) + ")";
    case 3:
      return "^2024-03-" + std::to_string(10 + rng.below(19)) + "T" +
             std::to_string(10 + rng.below(14)) + ":";
    case 4:
      return word + "\\s+\\d{" + std::to_string(1 + rng.below(5)) + "}\\b";
    case 5:
      return "\\[" + std::string(rng.pick(components)) + "-\\d+\\]\\s+" + word;
    case 6:
      return "\\b" + word + "\\W+" + other + "$";
    default:
      return "\\d{" + std::to_string(1 + rng.below(4)) + "}-\\d{" +
             std::to_string(1 + rng.below(4)) + "}\\s+" + word;
  }
}

enum class repeats { allowed, never };

struct table_recipe {
  std::string_view name;
  std::size_t rows_at_full_scale;
  bool scales;
  table_columns columns;
  std::string (*subject)(random_source&, std::size_t row);  // null without column x
  std::string (*pattern)(random_source&) = nullptr;         // null without column p
  repeats patterns = repeats::allowed;
};

// A new table goes last: each table has its own seed, in this order.
constexpr table_recipe recipes[] = {
    {"logs", 200'000, true, table_columns::subject, logs_row},
    {"titles", 200'000, true, table_columns::subject, title_row},
    {"paragraphs", 20'000, true, table_columns::subject, paragraph_row},
    {"row_patterns", 20'000, true, table_columns::subject_and_pattern, log_line, row_pattern},
    {"broken", 50'000, true, table_columns::subject, broken_row},
    {"lines", 5'000, true, table_columns::subject, logs_row},
    {"rules", 40, false, table_columns::pattern, nullptr, row_pattern},
    {"once_patterns", 20'000, true, table_columns::subject_and_pattern, log_line, rule_pattern,
     repeats::never},
    // Rule tables of these sizes at every scale, each with as many lines as
    // make 200,000 calls at scale 1 when joined with it.
    {"rules_1k", 1'000, false, table_columns::pattern, nullptr, rule_pattern, repeats::never},
    {"lines_1k", 200, true, table_columns::subject, logs_row},
    {"rules_5k", 5'000, false, table_columns::pattern, nullptr, rule_pattern, repeats::never},
    {"lines_5k", 40, true, table_columns::subject, logs_row},
    {"rules_20k", 20'000, false, table_columns::pattern, nullptr, rule_pattern, repeats::never},
    {"lines_20k", 10, true, table_columns::subject, logs_row},
    {"rules_100k", 100'000, false, table_columns::pattern, nullptr, rule_pattern, repeats::never},
    {"lines_100k", 2, true, table_columns::subject, logs_row},
};

const table_recipe& recipe_for(std::string_view name) {
  for (const table_recipe& recipe : recipes) {
    if (recipe.name == name) return recipe;
  }
  throw std::invalid_argument("no such table: " + std::string(name));
}

void execute(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + reason);
  }
}

struct table_sql {
  const char* definition;
  const char* insert;
};

table_sql sql_for(table_columns columns) {
  switch (columns) {
    case table_columns::subject:
      return {"(x TEXT)", " VALUES (CAST(?1 AS TEXT))"};
    case table_columns::subject_and_pattern:
      return {"(x TEXT, p TEXT)", " VALUES (CAST(?1 AS TEXT), ?2)"};
    case table_columns::pattern:
      return {"(p TEXT)", " VALUES (?2)"};
  }
  throw std::logic_error("unknown table columns");
}

void fill_table(sqlite3* db, const bench_table& table, std::uint64_t seed) {
  const table_recipe& recipe = recipe_for(table.name);
  const table_sql shape = sql_for(table.columns);
  execute(db, "CREATE TABLE " + table.name + shape.definition);
  const std::string sql = "INSERT INTO " + table.name + shape.insert;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  }
  // The same stream whatever the scale: a smaller table is a prefix of the
  // full one.
  random_source rng(seed);
  std::unordered_set<std::string> patterns_so_far;
  for (std::size_t row = 0; row < table.rows; ++row) {
    if (recipe.subject) {
      const std::string subject = recipe.subject(rng, row);
      sqlite3_bind_blob(insert, 1, subject.data(), static_cast<int>(subject.size()),
                        SQLITE_TRANSIENT);
    }
    if (recipe.pattern) {
      std::string pattern = recipe.pattern(rng);
      if (recipe.patterns == repeats::never) {
        while (!patterns_so_far.insert(pattern).second) pattern = recipe.pattern(rng);
      }
      sqlite3_bind_text(insert, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      const std::string reason = sqlite3_errmsg(db);
      sqlite3_finalize(insert);
      throw std::runtime_error(sql + ": " + reason);
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

}  // namespace

std::vector<bench_table> bench_tables(double scale) {
  std::vector<bench_table> tables;
  for (const table_recipe& recipe : recipes) {
    const auto rows = static_cast<std::size_t>(
        std::llround(static_cast<double>(recipe.rows_at_full_scale) * (recipe.scales ? scale : 1)));
    tables.push_back({std::string(recipe.name), rows < 1 ? 1 : rows, recipe.columns});
  }
  return tables;
}

void generate_tables(sqlite3* db, const std::vector<bench_table>& tables) {
  execute(db, "BEGIN");
  std::uint64_t seed = base_seed;
  for (const bench_table& table : tables) fill_table(db, table, seed++);
  execute(db, "COMMIT");
}

}  // namespace regex_bench
