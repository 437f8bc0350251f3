// A program linked with the process's shared SQLite that never loads an
// extension: each argument is a statement, run on a connection of its own,
// and each row is printed as its columns joined with '|', a failure as
// "error: MESSAGE". It is what the preload library is for: it has regex()
// only if something outside the program gives its connections the function.
#include <sqlite3.h>

#include <cstdio>

namespace {

int print_row(void* /*unused*/, int columns, char** values, char** /*names*/) {
  for (int column = 0; column < columns; ++column) {
    std::printf("%s%s", column == 0 ? "" : "|", values[column] ? values[column] : "NULL");
  }
  std::printf("\n");
  return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  for (int argument = 1; argument < argc; ++argument) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
      std::fprintf(stderr, "cannot open a connection: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    char* message = nullptr;
    if (sqlite3_exec(db, argv[argument], print_row, nullptr, &message) != SQLITE_OK) {
      std::printf("error: %s\n", message ? message : "");
      sqlite3_free(message);
    }
    sqlite3_close(db);
  }
  return 0;
}
