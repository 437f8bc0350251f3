// Calls the library's entry point as an SQLite built without extension
// loading calls an automatic extension, with no routine table:
//   direct_call REGEX_SO
// prints the code it answered and whether it wrote an error message, then
// what a connection it was called on answers to regex().
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s REGEX_SO\n", argv[0]);
    return 2;
  }
  void* const library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using entry_point = int (*)(sqlite3*, char**, const void*);
  const auto init = reinterpret_cast<entry_point>(dlsym(library, "sqlite3_extension_init"));
  sqlite3* db = nullptr;
  if (init == nullptr || sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;

  char untouched = 0;
  char* message = &untouched;
  const int code = init(db, &message, nullptr);
  std::printf("code %d, message %s\n", code, message == &untouched ? "untouched" : "written");

  char* error = nullptr;
  const int rc = sqlite3_exec(db, "select regex('abc', 'B')", nullptr, nullptr, &error);
  std::printf("%s\n", rc == SQLITE_OK ? "regex() answered" : error);
  sqlite3_free(error);
  sqlite3_close(db);
  return 0;
}
