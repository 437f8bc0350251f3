// The host's locale changes no answer. Python, for one, sets its locale from
// the environment, and PCRE builds character tables from the locale in force
// when asked to: in tr_TR, i and I are no case pair; in Latin-1, \w takes é.
// The locales are made for the test with localedef, into a directory of its
// own that LOCPATH names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sqlite_session.h"

namespace regex_test {
namespace {

struct locale_case {
  const char* sql;
  const char* answer;
};

const std::vector<locale_case> answers_of_the_c_locale = {
    {"SELECT regex('INFO', 'info')", "1"},         {"SELECT regex('info', 'INFO')", "1"},
    {"SELECT regex('Istanbul', 'istanbul')", "1"}, {"SELECT regex('café', '\\w$')", "0"},
    {"SELECT regex('café', '[[:alpha:]]$')", "0"}, {"SELECT regex('é', 'É')", "1"},
};

class host_locale_test : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    directory_ =
        std::filesystem::temp_directory_path() / ("regex-locales-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    struct made_locale {
      const char* source;
      const char* charmap;
    };
    for (const made_locale made : {made_locale{"tr_TR", "UTF-8"}, {"de_DE", "ISO-8859-1"}}) {
      const std::string name = std::string(made.source) + "." + made.charmap;
      const std::string command = std::string("localedef -i ") + made.source + " -f " +
                                  made.charmap + " " + (directory_ / name).string() +
                                  " >/dev/null 2>&1";
      // localedef warns, and exits 1, on details of some locale sources.
      std::system(command.c_str());
    }
    setenv("LOCPATH", directory_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(directory_);
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  static std::filesystem::path directory_;
};
std::filesystem::path host_locale_test::directory_;

TEST_P(host_locale_test, answers_as_in_the_c_locale) {
  ASSERT_NE(std::setlocale(LC_ALL, GetParam().c_str()), nullptr)
      << GetParam() << " could not be made with localedef";
  const database db = open_database_with_library();
  for (const locale_case& c : answers_of_the_c_locale) {
    EXPECT_EQ(outcomes(db.get(), c.sql), std::vector<std::string>{c.answer}) << c.sql;
  }
}

INSTANTIATE_TEST_SUITE_P(locales, host_locale_test,
                         testing::Values("tr_TR.UTF-8", "de_DE.ISO-8859-1"), [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace regex_test
