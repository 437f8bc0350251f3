/* The C recipe: enable loading, load by path without the suffix, disable it
   again; a faulty pattern's message is sqlite3_errmsg() as the library wrote
   it. Usage: c_program LIBRARY_WITHOUT_SUFFIX */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

/* Returns SQLITE_OK only when a first row arrived, and only then writes *result. A statement
   without rows gives SQLITE_DONE, which callers comparing with SQLITE_OK count as a failure. */
static int answer(sqlite3 *db, const char *sql, int *result) {
  sqlite3_stmt *statement = NULL;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, NULL);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      *result = sqlite3_column_int(statement, 0);
      rc = SQLITE_OK;
    }
  }
  /* Runs on every path: after a failed prepare the statement is NULL, which finalize ignores. A
     failed step's message stays readable through sqlite3_errmsg() afterwards. */
  sqlite3_finalize(statement);
  return rc;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY_WITHOUT_SUFFIX\n", argv[0]);
    return 2;
  }
  sqlite3 *db = NULL;
  sqlite3_open(":memory:", &db);

  /* Enables only the C function; the SQL function load_extension() stays off. */
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, NULL);
  char *error = NULL;
  if (sqlite3_load_extension(db, argv[1], NULL, &error) != SQLITE_OK) {
    fprintf(stderr, "%s\n", error);
    sqlite3_free(error);
    return 1;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, NULL);

  int failures = 0;
  /* Neither 0 nor 1, so a call that fails before any row is reported as -1. */
  int matched = -1;
  if (answer(db, "SELECT regex('ÉTÉ', 'été')", &matched) != SQLITE_OK || matched != 1) {
    fprintf(stderr, "regex('ÉTÉ', 'été') gave %d: %s\n", matched, sqlite3_errmsg(db));
    failures++;
  }
  /* The pattern '(' is one character long, and the missing parenthesis is noticed at its end,
     hence offset 1. */
  const char *expected = "regex error!! オフセット 1 で正規表現にエラーがあります: missing )";
  if (answer(db, "SELECT regex('abc', '(')", &matched) != SQLITE_ERROR ||
      strcmp(sqlite3_errmsg(db), expected) != 0) {
    fprintf(stderr, "a faulty pattern: %s\n", sqlite3_errmsg(db));
    failures++;
  }
  sqlite3_close(db);
  return failures == 0 ? 0 : 1;
}
