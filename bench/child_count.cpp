/*
 * Forks a child, lets it time one count, and brings the outcome back through a pipe as one
 * fixed-size struct. The child turns exceptions into text in that struct. The parent reads the
 * answer first, then reaps the child, and finally either returns the timing or throws what went
 * wrong.
 */
#include "child_count.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace regex_bench {
namespace {

// Written whole by one write(): smaller than PIPE_BUF, so it arrives whole.
struct child_answer {
  // Tells a count of zero from a failed run; failure holds text only when this is false.
  bool ran;
  timed_count result;
  // An array inside the struct, because a std::string's pointer would mean nothing in the parent
  // process.
  char failure[512];
};
static_assert(sizeof(child_answer) <= PIPE_BUF);

child_answer run_in_child(const std::string& uri, const std::string& extension_path,
                          const std::string& source, const std::string& condition,
                          const char* pattern) {
  child_answer answer{};
  try {
    const bench_connection connection(uri, extension_path, false);
    count_query(connection, source, "1", nullptr).run();
    count_query query(connection, source, condition, pattern);
    answer.result = query.run();
    // Set last, so an exception from any step above leaves it false.
    answer.ran = true;
  } catch (const statement_failure& failure) {
    // Cut to 511 characters and a terminator if longer.
    std::snprintf(answer.failure, sizeof answer.failure, "%s", failure.reason().c_str());
  } catch (const std::exception& failure) {
    std::snprintf(answer.failure, sizeof answer.failure, "%s", failure.what());
  }
  return answer;
}

std::string exit_description(int status) {
  if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  return "the child exited with " + std::to_string(WEXITSTATUS(status)) + " and no answer";
}

}  // namespace

timed_count count_in_child(const std::string& uri, const std::string& extension_path,
                           const std::string& source, const std::string& condition,
                           const char* pattern) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::fflush(nullptr);  // or the child's exit would write what is buffered twice
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    close(channel[0]);
    const child_answer answer = run_in_child(uri, extension_path, source, condition, pattern);
    const bool sent = write(channel[1], &answer, sizeof answer) == sizeof answer;
    // Skips the exit handlers and static destructors copied from the parent.
    _exit(sent ? 0 : 1);
  }
  // While the parent held this end open, read() would never see end of file from a child that died
  // silently.
  close(channel[1]);
  child_answer answer{};
  ssize_t got;
  do {
    got = read(channel[0], &answer, sizeof answer);
  } while (got < 0 && errno == EINTR);
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that died before writing gives got == 0, and only then does its exit status matter.
  if (got != static_cast<ssize_t>(sizeof answer))
    throw std::runtime_error(exit_description(status));
  if (!answer.ran) throw std::runtime_error(answer.failure);
  return answer.result;
}

}  // namespace regex_bench
