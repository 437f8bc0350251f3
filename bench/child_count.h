// One timed run of a count statement in a child process forked for that run,
// for an extension that keeps memory it never gives back: the memory goes
// with the child, and a crash of the extension ends the child, not the
// benchmark.
#pragma once

#include <string>

#include "sql_timing.h"

namespace regex_bench {

// The child opens its own connection to the shared in-memory database at
// uri (a forked copy of this process's), loads the extension, reads every
// row of source once so that the timed run finds them in its page cache,
// then times one run of count_query(source, condition, pattern). Throws
// std::runtime_error with SQLite's message when the statement fails, or
// how the child died.
timed_count count_in_child(const std::string& uri, const std::string& extension_path,
                           const std::string& source, const std::string& condition,
                           const char* pattern);

}  // namespace regex_bench
