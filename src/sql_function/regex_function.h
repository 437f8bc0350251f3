// The regex(subject, pattern) SQL function: 1 when the case-insensitive
// pattern matches a non-empty part of the subject, else 0; an error that
// begins "regex error!! " when the pattern is missing or faulty. A compiled
// pattern is cached in the host's auxiliary data for argument 1, so a
// constant pattern is compiled once per statement, not once per row.
#pragma once

#include <sqlite3ext.h>

namespace regex_ext {

// One call of the function, from the host whose routine table is host: the
// one that made the call, through which every call back must go. The
// registration fixes the argument count at 2. Sets exactly one result on
// context and lets no exception escape.
void regex_func(const sqlite3_api_routines& host, sqlite3_context* context,
                sqlite3_value** argv) noexcept;

// The auxiliary-data destructor the host calls once for each cached pattern.
void free_cached_pattern(void* pattern) noexcept;

}  // namespace regex_ext
