// Stacks whose size the library cannot read, and a main thread whose stack
// limit changes: statements stepped on a coroutine's stack and in a signal
// handler on its own stack, and deep matches and compiles on the main thread
// after RLIMIT_STACK is lowered, and a deep match on a thread whose stack
// shows how much of it the match touched. Each case but the last runs in a
// child process, so that a crash fails that case instead of ending the
// suite.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

constexpr std::size_t KiB = 1024;

// (a|b)*$ recurses twice a character on PCRE's interpreter, two frames on the
// heap; (* keeps a pattern off the JIT.
const std::string interpreted = "'(*UCP)(a|b)*$'";
std::string ab_times(int times) {
  return "replace(hex(zeroblob(" + std::to_string(times) + ")), '00', 'ab')";
}

// 250 nested groups, PCRE's deepest: compiling them takes some 200 KB of stack.
const std::string nested_pattern =
    "replace(hex(zeroblob(250)), '00', '(') || 'a' || replace(hex(zeroblob(250)), '00', ')')";

// The answers of a statement, one cell after another.
std::string answers(sqlite3_stmt* stmt) {
  std::string joined;
  for (const std::string& outcome : outcomes(stmt)) joined += outcome;
  return joined;
}

// A stack from the heap, as coroutine libraries and signal handlers get
// theirs, above a band of a known byte: a frame that runs past the stack's
// end changes the band before it reaches anything else (and past the band
// the heap, which the address sanitizer reports).
class heap_stack {
 public:
  explicit heap_stack(std::size_t size) : block_(band + size, band_byte) {}
  void* base() { return block_.data() + band; }
  std::size_t size() const { return block_.size() - band; }
  bool band_intact() const {
    for (std::size_t i = 0; i < band; ++i) {
      if (block_[i] != band_byte) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t band = 64 * KiB;
  static constexpr unsigned char band_byte = 0xA5;
  std::vector<unsigned char> block_;
};

// What the statement on the foreign stack answered. Globals: a coroutine's
// entry and a signal handler take no argument.
sqlite3_stmt* foreign_statement = nullptr;
std::string foreign_answer;

void step_foreign_statement() noexcept {
  try {
    foreign_answer = answers(foreign_statement);
  } catch (const std::exception& failure) {
    foreign_answer = failure.what();
  }
}

ucontext_t caller_context;
ucontext_t coroutine_context;

void coroutine_entry() {
  step_foreign_statement();
  swapcontext(&coroutine_context, &caller_context);
}

void on_coroutine(heap_stack& stack) {
  getcontext(&coroutine_context);
  coroutine_context.uc_stack.ss_sp = stack.base();
  coroutine_context.uc_stack.ss_size = stack.size();
  coroutine_context.uc_link = nullptr;
  makecontext(&coroutine_context, coroutine_entry, 0);
  swapcontext(&caller_context, &coroutine_context);
}

void on_signal_stack(heap_stack& stack) {
  stack_t alternate{};
  alternate.ss_sp = stack.base();
  alternate.ss_size = stack.size();
  struct sigaction action {};
  action.sa_handler = [](int) { step_foreign_statement(); };
  action.sa_flags = SA_ONSTACK;
  if (sigaltstack(&alternate, nullptr) != 0 || sigaction(SIGUSR1, &action, nullptr) != 0) {
    std::fprintf(stderr, "no signal stack\n");
    std::exit(2);
  }
  raise(SIGUSR1);
}

struct foreign_stack {
  const char* name;
  void (*run)(heap_stack&);
};
void PrintTo(const foreign_stack& where, std::ostream* out) { *out << where.name; }

const foreign_stack foreign_stacks[] = {{"coroutine", on_coroutine},
                                        {"signal_handler", on_signal_stack}};

struct foreign_case {
  const char* name;
  std::string sql;
  // The answers, as a regular expression for EXPECT_EXIT.
  std::string expected;
};

void PrintTo(const foreign_case& c, std::ostream* out) { *out << c.name; }

const std::vector<foreign_case> foreign_cases = {
    // 40,000 characters are 80,000 levels, 32 MB of frames, none of them on
    // the stack.
    {"DeepMatchesOnTheInterpreter",
     "SELECT regex(column1, " + interpreted + ") FROM (VALUES ('abab'), (" + ab_times(1000) +
         "), (" + ab_times(20'000) + "), ('xyz'))",
     "1110"},
    // A constant pattern moves to the JIT (compiled on this stack too), whose
    // own stack is too small for 40,000 characters: the interpreter answers.
    {"ConstantPatternMovingToTheJit",
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows_past_the_jit_step) +
         ") SELECT regex(CASE WHEN i % 5 THEN 'abab' ELSE " + ab_times(20'000) +
         " END, '(a|b)*$') FROM n",
     "1{" + std::to_string(rows_past_the_jit_step) + "}"},
    {"DeeplyNestedPattern", "SELECT regex('aa', " + nested_pattern + ")", "1"},
};

class foreign_stack_test
    : public testing::TestWithParam<std::tuple<foreign_stack, std::size_t, foreign_case>> {};

// Steps the statement on the stack in this (child) process, prints its
// answers and exits with 0, or with 3 when the stack overflowed into the band.
[[noreturn]] void print_answers_on(const foreign_stack& where, std::size_t size,
                                   const std::string& sql) {
  const database db = open_database_with_library();
  const statement stmt = prepare(db.get(), sql);
  foreign_statement = stmt.get();
  heap_stack stack(size);
  where.run(stack);
  std::fprintf(stderr, "answer: %s\n", foreign_answer.c_str());
  if (!stack.band_intact()) {
    std::fprintf(stderr, "the memory below the stack was written\n");
    std::exit(3);
  }
  std::exit(0);
}

TEST_P(foreign_stack_test, steps_without_running_past_the_stack) {
  const auto& [where, size, c] = GetParam();
  EXPECT_EXIT(print_answers_on(where, size, c.sql), testing::ExitedWithCode(0),
              "answer: " + c.expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(stacks, foreign_stack_test,
                         testing::Combine(testing::ValuesIn(foreign_stacks),
                                          testing::Values(16 * KiB, 20 * KiB, 24 * KiB, 32 * KiB,
                                                          64 * KiB),
                                          testing::ValuesIn(foreign_cases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param) / KiB) + "KiB_" +
                                  std::get<2>(info.param).name;
                         });

// Deep matches on a foreign stack in a process that can start no thread:
// the address space is capped below the 8 MiB stack any thread of the
// library's would need. The interpreter's frames come from the heap, so the
// answers are those of any other thread, without a crash or a hang. The
// pattern compiles at the first row, on the main thread, since compiling on
// a stack the library cannot see always moves to a thread.
constexpr std::size_t address_space_left = 6 * 1024 * KiB;

std::size_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * KiB;
  }
  return 0;
}

bool a_thread_starts() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * KiB);
  pthread_t thread;
  const bool started =
      pthread_create(
          &thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

[[noreturn]] void print_answers_without_threads_on(const foreign_stack& where) {
  const database db = open_database_with_library();
  const statement stmt =
      prepare(db.get(), "SELECT regex(column1, " + interpreted + ") FROM (VALUES ('abab'), (" +
                            ab_times(250) + "), (" + ab_times(500) + "), ('xyz'))");
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) std::exit(2);
  const std::string first = cell(stmt.get(), 0);
  heap_stack stack(64 * KiB);
  const rlimit cap{address_space_bytes() + address_space_left, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::exit(2);
  if (a_thread_starts()) {
    std::fprintf(stderr, "a thread started under the cap\n");
    std::exit(4);
  }
  foreign_statement = stmt.get();
  where.run(stack);
  std::fprintf(stderr, "answer: %s%s\n", first.c_str(), foreign_answer.c_str());
  std::exit(stack.band_intact() ? 0 : 3);
}

class threadless_foreign_stack_test : public testing::TestWithParam<foreign_stack> {};

TEST_P(threadless_foreign_stack_test, deep_matches_answer_as_on_any_thread) {
  EXPECT_EXIT(print_answers_without_threads_on(GetParam()), testing::ExitedWithCode(0),
              "answer: 1110\n");
}

INSTANTIATE_TEST_SUITE_P(stacks, threadless_foreign_stack_test, testing::ValuesIn(foreign_stacks),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call reads the main thread's stack bounds (and keeps them); the
// limit then lowered to 1 MiB changes no answer: the deep match needs no
// stack, and the nested pattern, whose compile needs some 200 KB of it,
// compiles where the stack allows.
[[noreturn]] void print_answers_after_lowering_the_stack_limit() {
  const database db = open_database_with_library();
  std::string answer =
      answers(prepare(db.get(), "SELECT regex('abab', " + interpreted + ")").get());
  rlimit limit{};
  getrlimit(RLIMIT_STACK, &limit);
  limit.rlim_cur = 1024 * KiB;
  if (setrlimit(RLIMIT_STACK, &limit) != 0) std::exit(2);
  for (const std::string& subject : {ab_times(20'000), ab_times(100), std::string("'abab'")}) {
    answer +=
        answers(prepare(db.get(), "SELECT regex(" + subject + ", " + interpreted + ")").get());
  }
  answer += answers(prepare(db.get(), "SELECT regex('aa', " + nested_pattern + ")").get());
  std::fprintf(stderr, "answer: %s\n", answer.c_str());
  std::exit(0);
}

TEST(main_thread_stack, a_lowered_stack_limit_changes_no_answer) {
  EXPECT_EXIT(print_answers_after_lowering_the_stack_limit(), testing::ExitedWithCode(0),
              "answer: 11111\n");
}

// Runs this program again as a new program, with only the named test, after
// prepare (in the child, before the exec): the main thread's stack is laid
// out when a program starts, with its arguments and environment at the top.
// Answers the child's exit status (-1 when it died of a signal) and output.
child_result rerun_test(const char* test, void (*prepare)()) {
  return run_child_process([&](int output) {
    dup2(output, STDOUT_FILENO);
    prepare();
    const std::string filter = std::string("--gtest_filter=") + test;
    execl("/proc/self/exe", "foreign_stack_child", filter.c_str(), static_cast<char*>(nullptr));
    _exit(78);
  });
}

// The kernel counts RLIMIT_STACK from the top of the stack's mapping, above
// the program's arguments, environment and auxiliary vector, and maps at
// start-up 128 KiB below the strings, with the pointer arrays inside those:
// a large environment or many variables leave less room below the first
// frame than the thread's reported bounds suggest. Each child starts with
// such an environment, lowers the limit as a program may, and matches deep,
// which takes none of that stack: every answer is 1.
constexpr const char* crowded_child_variable = "REGEX_TEST_CROWDED_STACK_CHILD";
const std::string callout_pattern = "'(?C)(.)*$'";  // a callout keeps it off the JIT

std::size_t stack_mapping_bytes() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("[stack]") == std::string::npos) continue;
    std::uintptr_t low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%zx-%zx", &low, &high) == 2) return high - low;
  }
  return 0;
}

[[noreturn]] void print_answers_on_a_crowded_stack(const std::string& how) {
  const database db = open_database_with_library();
  std::string answer =
      answers(prepare(db.get(), "SELECT regex('abab', " + interpreted + ")").get());
  rlimit limit{};
  getrlimit(RLIMIT_STACK, &limit);
  // After a first call: down to 1.5 MiB; or, before any deep match, to no
  // more than the stack has mapped already.
  limit.rlim_cur = how == "lowered" ? 1536 * KiB : stack_mapping_bytes() + 4 * KiB;
  if (setrlimit(RLIMIT_STACK, &limit) != 0) std::exit(2);
  for (const int length : {80, 1'530, 20'000}) {
    const std::string subject = "printf('%.*c', " + std::to_string(length) + ", 'a')";
    answer +=
        answers(prepare(db.get(), "SELECT regex(" + subject + ", " + callout_pattern + ")").get());
  }
  std::printf("\nanswers: %s\n", answer.c_str());
  std::exit(0);
}

class crowded_main_stack_test : public testing::TestWithParam<std::string> {};

TEST_P(crowded_main_stack_test, deep_matches_answer_within_the_stack_limit) {
  if (const char* how = std::getenv(crowded_child_variable)) print_answers_on_a_crowded_stack(how);

  static std::string how;
  how = GetParam();
  const std::string test =
      std::string("crowded/crowded_main_stack_test.deep_matches_answer_within_the_stack_limit/") +
      how;
  const child_result child = rerun_test(test.c_str(), [] {
    setenv(crowded_child_variable, how.c_str(), 1);
    if (how == "lowered") {
      setenv("REGEX_TEST_LARGE_VARIABLE", std::string(96'000, 'x').c_str(), 1);
    } else {
      for (int variable = 0; variable < 16'000; ++variable) {
        setenv(("REGEX_TEST_VARIABLE_" + std::to_string(variable)).c_str(), "", 1);
      }
    }
  });
  ASSERT_NE(child.status, -1) << "the child died of a signal:\n" << child.output;
  ASSERT_EQ(child.status, 0) << child.output;
  const std::size_t report = child.output.find("\nanswers: ");
  ASSERT_NE(report, std::string::npos) << child.output;
  EXPECT_EQ(child.output.substr(report + std::strlen("\nanswers: "), 4), "1111");
}

INSTANTIATE_TEST_SUITE_P(crowded, crowded_main_stack_test, testing::Values("lowered", "tight"),
                         [](const auto& info) { return info.param; });

// A deep match takes its depth from the heap, not from the stack: the pages
// of a 64 MiB thread stack that are resident after a match 80,000 levels
// deep (fresh pages of an anonymous mapping are not, until touched) are the
// thread's own start, SQLite's and the library's frames.
constexpr std::size_t most_stack_one_call_takes = 128 * KiB;

TEST(large_thread_stack, a_deep_match_touches_little_of_the_stack) {
  constexpr std::size_t size = 64 * 1024 * KiB;
  void* const stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  struct job {
    std::string answer;
  } work;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, size);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto& work = *static_cast<job*>(argument);
        try {
          const database db = open_database_with_library();
          work.answer = answers(
              prepare(db.get(), "SELECT regex(" + ab_times(20'000) + ", " + interpreted + ")")
                  .get());
        } catch (const std::exception& failure) {
          work.answer = failure.what();
        }
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);

  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(size / page);
  ASSERT_EQ(mincore(stack, size, resident.data()), 0);
  const auto touched = static_cast<std::size_t>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
  munmap(stack, size);
  EXPECT_EQ(work.answer, "1");
  EXPECT_LE(touched * page, most_stack_one_call_takes) << touched * page / KiB << " KiB";
  std::printf("one call touched %zu KiB of the thread's stack\n", touched * page / KiB);
}

}  // namespace
}  // namespace regex_test
