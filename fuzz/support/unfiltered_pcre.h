// PCRE alone, with the library's settings but no prefilter in front: the
// judge of the prefilter's "cannot match".
#pragma once

#include <string>
#include <string_view>

namespace regex_fuzz {

enum class unfiltered_answer { match, no_match, stopped_at_limit, not_compiled };

// pattern and subject are the bytes the engine reads (well-formed UTF-8, no
// zero byte). A match on the interpreter or on the JIT, where it has code,
// is a match; a limit on either, where neither matched, is a stop.
unfiltered_answer unfiltered_pcre(const std::string& pattern, std::string_view subject);

}  // namespace regex_fuzz
