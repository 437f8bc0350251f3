// A child process for a case that may crash or must start afresh, so that
// its end fails that case alone: what it wrote and how it ended.
#pragma once

#include <functional>
#include <string>

namespace regex_test {

struct child_result {
  int status;          // the exit status; -1 when a signal ended it, -2 when it could not start
  int signal;          // the signal that ended it, else 0
  std::string output;  // all it wrote to its end of the pipe (or why it could not start)
};

// Forks; the child runs child with the write end of a pipe and must end
// itself there, with _exit or an exec. Waits for the child and answers what
// came down the pipe and how the child ended.
child_result run_child_process(const std::function<void(int output)>& child);

}  // namespace regex_test
