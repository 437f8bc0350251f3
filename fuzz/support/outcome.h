// One match test's result in the form the SQL function reports it, so that
// the library's own objects and SQL can be compared as text.
#pragma once

#include <functional>
#include <string>

namespace regex_fuzz {

inline constexpr char error_prefix[] = "regex error!! ";

// "1" or "0" for an answer; for a failure, the error text that regex_func
// reports for it: "regex error!! " and the message, "out of memory" for
// exhausted memory.
std::string outcome_of(const std::function<bool()>& match_test);

bool is_error(const std::string& outcome);

// Stops the process with the context, so that libFuzzer records the input.
[[noreturn]] void fail(const std::string& what, const std::string& pattern,
                       const std::string& subject);

}  // namespace regex_fuzz
