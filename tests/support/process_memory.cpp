/*
 * Measures this process's memory from glibc's own statistics and from the kernel's list of
 * mappings.
 */
#include "process_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace regex_test {

std::size_t heap_bytes_in_use() {
  const struct mallinfo2 heap = mallinfo2();
  // Blocks that malloc mapped separately are not in uordblks, so hblkhd is added.
  return heap.uordblks + heap.hblkhd;
}

std::size_t executable_anonymous_bytes() {
  std::ifstream maps("/proc/self/maps");
  std::size_t bytes = 0;
  for (std::string line; std::getline(maps, line);) {
    // low-high perms offset dev inode [path]; anonymous: no path.
    if (line.find(" rwxp ") == std::string::npos || line.find('/') != std::string::npos) continue;
    const std::size_t dash = line.find('-');
    // A line starting 1000-3000 adds 0x2000, or 8192 bytes; stoul stops at the space after the
    // upper address.
    bytes += std::stoul(line.substr(dash + 1), nullptr, 16) -
             std::stoul(line.substr(0, dash), nullptr, 16);
  }
  return bytes;
}

}  // namespace regex_test
