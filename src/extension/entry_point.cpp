// The library's one exported symbol: SQLite's default entry point for a
// loadable extension. It registers regex() on the loading connection with
// the callback that calls back through the loading host's own routine table.
#include <sqlite3ext.h>

#include "extension/routine_slots.h"
#include "sql_function/regex_function.h"

#if defined(_WIN32)
#define REGEX_EXPORT __declspec(dllexport)
#else
#define REGEX_EXPORT __attribute__((visibility("default")))
#endif

// Fails with SQLITE_ERROR, touching nothing, without a routine table: an
// SQLite built without extension loading still runs automatic extensions,
// and hands them none, so not even a message can be made. Fails too when
// every routine slot holds another SQLite's table, and when there is no
// memory for the connection's pattern cache; the message is then the host's
// own, made with its allocator, for it to free. Otherwise answers SQLITE_OK
// and leaves pzErrMsg alone: a refused registration is not reported here,
// since the connection then lacks regex(), and SQLite says so when a
// statement calls it. SQLite frees the cache when the connection closes, when
// regex() is registered anew, and when the registration fails.
extern "C" REGEX_EXPORT int sqlite3_extension_init(sqlite3* db, char** pzErrMsg,
                                                   const sqlite3_api_routines* pApi) noexcept {
  if (pApi == nullptr) return SQLITE_ERROR;
  const regex_ext::scalar_function regex_func = regex_ext::regex_func_for(pApi);
  if (regex_func == nullptr) {
    if (pzErrMsg != nullptr) {
      *pzErrMsg = pApi->mprintf(
          "the regex extension serves at most %d SQLite libraries in one process, and as many "
          "others have loaded it already",
          static_cast<int>(regex_ext::routine_slot_count));
    }
    return SQLITE_ERROR;
  }
  void* const cache = regex_ext::make_connection_cache();
  if (cache == nullptr) {
    if (pzErrMsg != nullptr) *pzErrMsg = pApi->mprintf("out of memory");
    return SQLITE_NOMEM;
  }
  pApi->create_function_v2(db, "regex", 2, SQLITE_UTF8, cache, regex_func, nullptr, nullptr,
                           regex_ext::free_connection_cache);
  return SQLITE_OK;
}
