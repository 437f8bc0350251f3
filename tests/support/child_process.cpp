/*
 * Runs a callback in a forked child and reads its pipe to end of file before reaping it, so that
 * output beyond the pipe's capacity cannot leave both processes waiting for each other.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace regex_test {

child_result run_child_process(const std::function<void(int output)>& child) {
  int channel[2];
  if (pipe(channel) != 0) return {-2, 0, "pipe failed"};
  const pid_t pid = fork();
  if (pid < 0) return {-2, 0, "fork failed"};
  if (pid == 0) {
    close(channel[0]);
    child(channel[1]);
    _exit(79);  // child was to end the process itself
  }
  // While the parent holds its own write end open, read would never report end of file.
  close(channel[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  close(channel[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return {-2, 0, "waitpid failed"};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status), output};
  return {WEXITSTATUS(status), 0, output};
}

}  // namespace regex_test
