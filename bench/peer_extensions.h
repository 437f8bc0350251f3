// The SQLite regular-expression extensions a user might load instead of
// regex(), each called the way its own users call it, with the same pattern
// text behind the prefix that makes it caseless. They are black boxes: the
// benchmark only loads them and runs SQL.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace regex_bench {

struct peer_extension {
  std::string name;
  std::string path;
  // The condition on subject x for a pattern expression, "?1" or "p".
  std::string (*condition)(const std::string& pattern);
  // It keeps every pattern it compiles: each of its runs goes to a child
  // process, and it skips workloads that compile more than
  // most_compiles_per_child patterns in one run.
  bool keeps_compiled_patterns;
};

// 27 KB each with the rows' patterns (the sqlite3 shell's peak RSS over
// 1,000 and 5,000 calls): about 0.6 GB for one child at most.
constexpr std::size_t most_compiles_per_child = 20'000;

// The peers as bench/run --peers installs them: the system's module and
// those built or fetched into peers_dir. Throws std::runtime_error naming
// the first one missing.
std::vector<peer_extension> installed_peers(const std::string& peers_dir);

// Another build of regex.so at path, called as regex() is, so that two builds
// are timed in the same rounds. Throws std::runtime_error when it is missing.
peer_extension other_regex_build(const std::string& path);

}  // namespace regex_bench
