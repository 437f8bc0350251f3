// The library's one exported symbol: SQLite's default entry point for a
// loadable extension. It keeps the host's routine table, through which every
// call into SQLite goes, and registers regex() on the loading connection.
#include <sqlite3ext.h>

#include <atomic>

#include "sql_function/regex_function.h"

SQLITE_EXTENSION_INIT1

#if defined(_WIN32)
#define REGEX_EXPORT __declspec(dllexport)
#else
#define REGEX_EXPORT __attribute__((visibility("default")))
#endif

// Always answers SQLITE_OK and leaves pzErrMsg alone. A refused registration
// is not reported here: the connection then lacks regex(), and SQLite says so
// when a statement calls it.
extern "C" REGEX_EXPORT int sqlite3_extension_init(sqlite3* db, char** /*pzErrMsg*/,
                                                   const sqlite3_api_routines* pApi) noexcept {
  // Every load stores the table, also while other connections' calls read it;
  // so it is stored as one indivisible access (in place of the plain
  // assignment of SQLITE_EXTENSION_INIT2).
  std::atomic_ref(sqlite3_api).store(pApi, std::memory_order_relaxed);
  pApi->create_function(db, "regex", 2, SQLITE_UTF8, nullptr, regex_ext::regex_func, nullptr,
                        nullptr);
  return SQLITE_OK;
}
