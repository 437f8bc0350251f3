/*
 * Describes each extension as a name, a path, a function that builds its SQL condition and a flag
 * for kept patterns. Nothing is loaded here; only the presence of the files is checked.
 */
#include "peer_extensions.h"

#include <filesystem>
#include <stdexcept>

namespace regex_bench {

// Each condition function splices in a SQL expression, not pattern text: "?1" gives regexpi(?1, x)
// for the last entry. The lambdas capture nothing, which lets them convert to plain function
// pointers. In PCRE (*UTF8) must open the pattern, hence its place before (?i).
std::vector<peer_extension> installed_peers(const std::string& peers_dir) {
  // x REGEXP p is regexp(p, x) in SQLite; the module compiles the pattern in
  // bytes unless the pattern itself asks for UTF-8.
  std::vector<peer_extension> peers = {
      {"pcre.so bytes", "/usr/lib/sqlite3/pcre.so",
       [](const std::string& p) { return "x REGEXP ('(?i)' || " + p + ")"; }, false},
      {"pcre.so utf8", "/usr/lib/sqlite3/pcre.so",
       [](const std::string& p) { return "x REGEXP ('(*UTF8)(?i)' || " + p + ")"; }, false},
      {"npm regex0", peers_dir + "/npm/node_modules/sqlite-regex-linux-x64/lib/regex0.so",
       [](const std::string& p) { return "regexp('(?i)' || " + p + ", x)"; }, true},
      {"regexp.c", peers_dir + "/regexp.so",
       [](const std::string& p) { return "regexpi(" + p + ", x)"; }, false},
  };
  for (const peer_extension& peer : peers) {
    if (!std::filesystem::exists(peer.path)) {
      throw std::runtime_error(peer.name + " is not at " + peer.path +
                               "; bench/run --peers installs the peers");
    }
  }
  return peers;
}

peer_extension other_regex_build(const std::string& path) {
  if (!std::filesystem::exists(path)) throw std::runtime_error("no regex.so at " + path);
  // The subject comes first here, unlike in the regexp() calls above.
  return {"other regex()", path, [](const std::string& p) { return "regex(x, " + p + ")"; }, false};
}

}  // namespace regex_bench
