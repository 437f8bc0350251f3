// A host that forks while its threads move patterns to the JIT: each child
// opens a connection of its own and runs a statement whose pattern reaches
// the JIT, as a pre-forking server's workers do. Locks the library and its
// PCRE take in any thread must not be left held in a child. The process
// keeps to two cores, where a fork most often lands while another thread
// holds one; a child that has not ended within the bound is killed and
// counted as hung.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_stress {
namespace {

using std::chrono::steady_clock;

constexpr int fork_count = 1000;
constexpr int compiling_threads = 4;
constexpr auto child_bound = std::chrono::seconds(2);
// Every other row's subject (xyz) cannot match a short pattern, which its
// prefilter answers without the engine: twice the rows take the engine past
// the tests after which a pattern moves to the JIT.
constexpr int rows_to_the_jit = 2 * regex_test::rows_past_the_jit_step;

// The first two of the cores this process may run on.
void keep_to_two_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
}

// SQLite's process-wide mutexes, outermost first. SQLite has no fork
// handlers: a host that forks while its threads run statements holds these
// across fork() itself, as this test does, or its child may inherit one held
// by a thread that does not exist there. The library's own locks are the
// ones under test.
constexpr int sqlite_static_mutexes[] = {
    SQLITE_MUTEX_STATIC_MAIN, SQLITE_MUTEX_STATIC_OPEN, SQLITE_MUTEX_STATIC_PRNG,
    SQLITE_MUTEX_STATIC_VFS1, SQLITE_MUTEX_STATIC_VFS2, SQLITE_MUTEX_STATIC_VFS3,
    SQLITE_MUTEX_STATIC_APP1, SQLITE_MUTEX_STATIC_APP2, SQLITE_MUTEX_STATIC_APP3,
    SQLITE_MUTEX_STATIC_LRU,  SQLITE_MUTEX_STATIC_PMEM, SQLITE_MUTEX_STATIC_MEM};

void hold_sqlite_mutexes() {
  for (const int id : sqlite_static_mutexes) sqlite3_mutex_enter(sqlite3_mutex_alloc(id));
}

void release_sqlite_mutexes() {
  for (auto id = std::rbegin(sqlite_static_mutexes); id != std::rend(sqlite_static_mutexes); ++id) {
    sqlite3_mutex_leave(sqlite3_mutex_alloc(*id));
  }
}

// A statement whose pattern of its own (one per owner and number) reaches
// the JIT; a long pattern has machine code of some hundreds of KiB, which
// the JIT's allocator maps and, once the cache lets it go, unmaps under its
// lock.
regex_test::jit_statement statement_to_the_jit(int owner, int number, bool long_pattern) {
  // 3,000 characters in a row, which no subject here has, as one branch.
  std::string pattern = long_pattern ? "replace(hex(zeroblob(3000)), '00', '\\X') || '|p" : "'p";
  pattern.append(std::to_string(owner)).append("_").append(std::to_string(number)).append("|B'");
  return regex_test::constant_pattern_over_rows(rows_to_the_jit,
                                                {{"'abc'", true}, {"'xyz'", false}}, pattern);
}

bool answers_right(sqlite3* db, const regex_test::jit_statement& statement) {
  return regex_test::outcomes(db, statement.sql) == statement.answers;
}

enum class child_end { answered, wrong, hung };

// Waits for the child up to the bound, polling, and kills it past that.
child_end wait_for(pid_t child) {
  const auto deadline = steady_clock::now() + child_bound;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return child_end::hung;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? child_end::answered : child_end::wrong;
}

TEST(fork, children_reach_the_jit_while_threads_compile_for_it) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator takes a process-wide lock without fork handlers";
#endif
  keep_to_two_cores();
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  ASSERT_EQ(pthread_atfork(hold_sqlite_mutexes, release_sqlite_mutexes, release_sqlite_mutexes), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong_in_threads{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < compiling_threads; ++t) {
    threads.emplace_back([&stop, &wrong_in_threads, t] {
      const regex_test::database db = regex_test::open_database_with_library();
      for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        if (!answers_right(db.get(), statement_to_the_jit(t, n, true))) ++wrong_in_threads;
      }
    });
  }

  int hung = 0;
  int wrong = 0;
  for (int i = 0; i < fork_count; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool right = false;
      try {
        const regex_test::database db = regex_test::open_database_with_library();
        right = answers_right(db.get(), statement_to_the_jit(compiling_threads, i, false));
      } catch (...) {
      }
      _exit(right ? 0 : 1);
    }
    switch (wait_for(child)) {
      case child_end::answered:
        break;
      case child_end::wrong:
        ++wrong;
        break;
      case child_end::hung:
        ++hung;
        break;
    }
  }
  stop = true;
  threads.clear();

  EXPECT_EQ(hung, 0) << "of " << fork_count << " children";
  EXPECT_EQ(wrong, 0) << "of " << fork_count << " children";
  EXPECT_EQ(wrong_in_threads.load(), 0);
}

}  // namespace
}  // namespace regex_stress
