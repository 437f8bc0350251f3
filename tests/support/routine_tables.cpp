/*
 * Obtains a SQLite library's routine table by registering an automatic extension, opening a
 * connection so that SQLite calls it with the table, and cancelling it again. The hook leaves the
 * pointer in captured_routines, a plain global, so calls of routines_of must not overlap.
 */
#include "routine_tables.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "sqlite_session.h"

namespace regex_test {
namespace {

const sqlite3_api_routines* captured_routines = nullptr;

int capture_routines(sqlite3*, char**, const sqlite3_api_routines* routines) {
  captured_routines = routines;
  return SQLITE_OK;
}

template <typename Function>
Function symbol_of(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("no symbol ") + name);
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

const sqlite3_api_routines& routines_of(void* library) {
  using hook = void (*)();
  // Looked up through the handle rather than called by name, so that the hook is registered with
  // the library asked about and not with the linked one.
  const auto register_hook = symbol_of<int (*)(hook)>(library, "sqlite3_auto_extension");
  const auto cancel_hook = symbol_of<int (*)(hook)>(library, "sqlite3_cancel_auto_extension");
  const auto open = symbol_of<int (*)(const char*, sqlite3**)>(library, "sqlite3_open");
  const auto close = symbol_of<int (*)(sqlite3*)>(library, "sqlite3_close");

  // Cleared first, so that a table from an earlier call cannot pass for this one's when the hook
  // does not run.
  captured_routines = nullptr;
  const auto capture = reinterpret_cast<hook>(capture_routines);
  register_hook(capture);
  sqlite3* db = nullptr;
  open(":memory:", &db);
  close(db);
  cancel_hook(capture);
  if (captured_routines == nullptr) throw std::runtime_error("no routine table captured");
  return *captured_routines;
}

const sqlite3_api_routines& linked_routines() {
  static const sqlite3_api_routines& linked = routines_of(RTLD_DEFAULT);
  return linked;
}

entry_point library_entry_point() {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call.
  void* library = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  void* symbol = dlsym(library, "sqlite3_extension_init");
  if (symbol == nullptr) throw std::runtime_error(dlerror());
  return reinterpret_cast<entry_point>(symbol);
}

}  // namespace regex_test
