// The regex(subject, pattern) SQL function: 1 when the case-insensitive
// pattern matches a non-empty part of the subject, else 0; an error that
// begins "regex error!! " when the pattern is missing or faulty. Compiled
// patterns are kept in a cache per connection, the function's user data, so
// that a pattern from a column is compiled once, not once per row; and in
// the host's auxiliary data for argument 1, where the host keeps it (a
// constant pattern), so that rows after the first skip the cache too.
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

// The user data to register regex_func with on one connection, and its
// destructor, which the host calls when the connection closes or the
// function is registered anew. make_connection_cache answers nullptr when
// memory runs out.
void* make_connection_cache() noexcept;
void free_connection_cache(void* cache) noexcept;

}  // namespace regex_ext
