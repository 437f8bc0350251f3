// The routine tables SQLite libraries hand to extensions, caught from any
// SQLite library in the process, and the built library's entry point, to be
// called with a table of the caller's choosing.
#pragma once

// The table's layout only, without the macros that reroute sqlite3_* calls
// through a table: the callers call the linked SQLite directly.
#define SQLITE_CORE 1
#include <sqlite3ext.h>
#undef SQLITE_CORE

namespace regex_test {

// The table of the SQLite library behind a dlopen handle (RTLD_DEFAULT: the
// one this program links), caught by an automatic extension as a connection
// opens. It lives as long as that library; throws when there is none.
const sqlite3_api_routines& routines_of(void* library);

// The table of the SQLite this program links, caught once.
const sqlite3_api_routines& linked_routines();

using entry_point = int (*)(sqlite3* db, char** error_message,
                            const sqlite3_api_routines* routines);

// The built library's sqlite3_extension_init; the library stays loaded for
// good, and so does every table given to it.
entry_point library_entry_point();

}  // namespace regex_test
