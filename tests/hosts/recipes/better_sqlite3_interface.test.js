// The recipe of better-sqlite3 and of libsql, which has its interface:
// db.loadExtension(path) loads synchronously, the path without its suffix;
// a faulty pattern throws SqliteError with the library's message alone. The
// module to test is named by REGEX_NODE_MODULE.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const moduleName = process.env.REGEX_NODE_MODULE;
const Database = require(moduleName);

test(`${moduleName} loads the library and reports its message`, () => {
  const db = new Database(':memory:');
  db.loadExtension(process.env.REGEX_EXTENSION.replace(/\.so$/, ''));
  assert.deepEqual(db.prepare("SELECT regex('ÉTÉ', 'été'), regex('abc', 'x')").raw().get(), [1, 0]);
  assert.throws(() => db.prepare("SELECT regex('abc', '(')").get(), {
    name: 'SqliteError',
    code: 'SQLITE_ERROR',
    message: 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )',
  });
  db.close();
});
