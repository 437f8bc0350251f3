#include "case_file.h"

#include <fstream>
#include <stdexcept>

namespace regex_test {

std::vector<sql_case> read_cases(const std::string& path) {
  // Binary, so that the C runtime translates nothing; a CR before the LF (a
  // checkout with Windows line ends) is dropped below.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);

  std::vector<sql_case> cases;
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text.front() == '#') continue;
    const std::size_t first_tab = text.find('\t');
    const std::size_t second_tab =
        first_tab == std::string::npos ? first_tab : text.find('\t', first_tab + 1);
    if (second_tab == std::string::npos || text.find('\t', second_tab + 1) != std::string::npos) {
      throw std::runtime_error(path + ":" + std::to_string(line) +
                               ": not three tab-separated fields");
    }
    cases.push_back({line, text.substr(0, first_tab),
                     text.substr(first_tab + 1, second_tab - first_tab - 1),
                     text.substr(second_tab + 1)});
  }
  return cases;
}

}  // namespace regex_test
