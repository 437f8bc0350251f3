// The node-sqlite3 recipe: db.loadExtension(path, callback) loads
// asynchronously, the path without its suffix, ahead of the statements
// issued after it; a faulty pattern's Error puts its code before the
// library's message.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { promisify } = require('node:util');
const sqlite3 = require('sqlite3');

test('node-sqlite3 loads the library and reports its message after its code', async () => {
  const db = new sqlite3.Database(':memory:');
  const get = promisify(db.get.bind(db));
  // Not awaited: the statement after the load waits for it in node-sqlite3's queue.
  const loaded = promisify(db.loadExtension.bind(db))(process.env.REGEX_EXTENSION.replace(/\.so$/, ''));
  const answers = get("SELECT regex('ÉTÉ', 'été') AS accented, regex('abc', 'x') AS missing");
  await loaded;
  assert.deepEqual(await answers, { accented: 1, missing: 0 });
  await assert.rejects(get("SELECT regex('abc', '(')"), {
    code: 'SQLITE_ERROR',
    errno: 1,
    message: 'SQLITE_ERROR: regex error!! オフセット 1 で正規表現にエラーがあります: missing )',
  });
  await promisify(db.close.bind(db))();
});
