// Linux's answers for thread_stack_posix.cpp: the main thread by its thread
// id, and the mappings from /proc/self/maps.
#include "stack/thread_stack_linux.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace regex_ext {

// Linux gives a process's first thread a thread id equal to the process id, so equality picks out
// that thread.
bool on_main_thread() noexcept { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

// Parses the "low-high " range that starts each line, byte by byte. The parse state lives outside
// the read loop, so a number split between two reads still comes out whole. Gives {0, 0} when the
// file cannot be opened or no range holds the address.
stack_bounds mapping_holding(std::uintptr_t address) noexcept {
  const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0) return {0, 0};
  stack_bounds found{0, 0};
  char buffer[4096];
  std::size_t held = 0;
  bool at_line_start = true;
  std::uintptr_t numbers[2] = {0, 0};
  int number = 0;
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0 && found.high == 0;) {
    held = static_cast<std::size_t>(got);
    for (std::size_t at = 0; at < held; ++at) {
      const char c = buffer[at];
      if (c == '\n') {
        at_line_start = true;
        numbers[0] = numbers[1] = 0;
        number = 0;
        continue;
      }
      if (!at_line_start) continue;
      if (c == '-' && number == 0) {
        number = 1;
      } else if (c == ' ') {
        // The high end is exclusive: in 1000-2000, 1fff is inside and 2000 is not.
        if (numbers[0] <= address && address < numbers[1]) {
          found = {numbers[0], numbers[1]};
          // Leaves only the buffer loop; the nonzero high then ends the outer one.
          break;
        }
        at_line_start = false;
      } else {
        // The digits are lowercase hexadecimal: "1f" gives 1 * 16 + 15 = 31.
        const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
        numbers[number] = numbers[number] * 16 + static_cast<std::uintptr_t>(digit);
      }
    }
  }
  close(file);
  return found;
}

}  // namespace regex_ext
