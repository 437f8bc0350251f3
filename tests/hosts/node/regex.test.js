// regex() as a Node.js program meets it: better-sqlite3, with the SQLite it
// bundles, loads the built library with db.loadExtension(); answers come back
// as JavaScript numbers, failures as SqliteError exceptions.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const Database = require('better-sqlite3');

const extension = process.env.REGEX_EXTENSION;
let db;

before(() => {
  assert.ok(extension, 'REGEX_EXTENSION must name the built regex.so');
  db = new Database(':memory:');
  db.loadExtension(extension);
});

after(() => db.close());

test('bound JavaScript values give the numbers 1 and 0, never null', () => {
  // One statement for every row: rebinding the pattern must not reuse the
  // pattern compiled for the previous one.
  const regex = db.prepare('select regex(?, ?)').pluck();
  const cases = [
    ['abc', 'B', 1],
    ['abc', 'x', 0],
    [null, 'a', 0],
    ['', 'a', 0],
    ['ÉTÉ', 'été', 1],
    ['straße', 'STRASSE', 0],
    ['\u{1F600}', '^.$', 1], // one character outside the BMP, a surrogate pair in JavaScript
    [12345, '3', 1],
    [Buffer.from('ab\0cd'), 'cd', 0], // a blob is read up to its first zero byte
  ];
  for (const [subject, pattern, expected] of cases) {
    assert.equal(regex.get(subject, pattern), expected, `regex(${String(subject)}, ${pattern})`);
  }
});

test('a pattern taken from a column answers each row with its own pattern', () => {
  db.exec(`create table rules (id integer primary key, subject text, pattern text);
           insert into rules (subject, pattern) values
             ('Release 1.2', '\\d+\\.\\d+'), ('Release 1.2', '^beta'), ('BETA 3', '^beta');`);
  const answers = db.prepare('select regex(subject, pattern) from rules order by id').pluck().all();
  assert.deepEqual(answers, [1, 0, 1]);
});

test('a faulty pattern throws SqliteError with the library message, and the statement stays usable', () => {
  const regex = db.prepare('select regex(?, ?)').pluck();
  assert.throws(() => regex.get('abc', '('), {
    name: 'SqliteError',
    code: 'SQLITE_ERROR',
    message: 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )',
  });
  assert.equal(regex.get('abc', 'B'), 1);
});

test('the library defines no REGEXP operator', () => {
  assert.throws(() => db.prepare("select 'abc' regexp 'b'").get(), {
    name: 'SqliteError',
    message: 'no such function: regexp',
  });
});
