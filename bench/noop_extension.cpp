// noop(a, b): fetches both arguments as UTF-8 text, as regex() does, and
// answers 1. Its cost per row is SQLite's own for calling a two-argument
// function through a loadable extension, the floor under any such function.
#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT1

namespace {

void noop_func(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) noexcept {
  sqlite3_value_text(argv[0]);
  sqlite3_value_text(argv[1]);
  sqlite3_result_int(context, 1);
}

}  // namespace

// Registered with the same flags as regex(), so that SQLite treats both alike.
extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(
    sqlite3* db, char** /*pzErrMsg*/, const sqlite3_api_routines* pApi) noexcept {
  SQLITE_EXTENSION_INIT2(pApi);
  return sqlite3_create_function(db, "noop", 2, SQLITE_UTF8, nullptr, noop_func, nullptr, nullptr);
}
