// The installed npm package as its user meets it, with the binding that
// BINDING names: getLoadablePath() names the library inside node_modules (and
// names the platform where there is none), load(db) makes regex() answer,
// synchronously for better-sqlite3 and through a promise for node-sqlite3,
// and the version and licence are the package's.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { promisify } = require('node:util');
const { getLoadablePath, load, version } = require('sqlite3-regex-pcre8');

const message = 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )';

test('getLoadablePath() names the packaged library', () => {
  const loadable = getLoadablePath();
  assert.equal(loadable, path.join(process.cwd(), 'node_modules', 'sqlite3-regex-pcre8', 'lib', 'linux-x64', 'regex.so'));
  assert.deepEqual(fs.readFileSync(loadable), fs.readFileSync(process.env.REGEX_EXTENSION));
});

test('getLoadablePath() names a platform it has no library for', () => {
  // A child whose process reports another machine; the package installed here
  // has linux-x64 only.
  for (const [platform, arch] of [['linux', 'ia32'], ['win32', 'arm64']]) {
    const program = `Object.defineProperty(process, 'platform', { value: '${platform}' });
      Object.defineProperty(process, 'arch', { value: '${arch}' });
      try { require('sqlite3-regex-pcre8').getLoadablePath(); } catch (error) { console.log(error.message); }`;
    assert.equal(execFileSync(process.execPath, ['-e', program], { encoding: 'utf8' }),
      `sqlite3-regex-pcre8 has no library for ${platform}-${arch}; it has one for: linux-x64\n`);
  }
});

test('the version and the licence are the package\'s', () => {
  const manifest = require('sqlite3-regex-pcre8/package.json');
  assert.equal(version, process.env.REGEX_VERSION);
  assert.equal(manifest.version, process.env.REGEX_VERSION);
  assert.equal(manifest.license, 'MIT');
  const installed = path.dirname(require.resolve('sqlite3-regex-pcre8/package.json'));
  assert.match(fs.readFileSync(path.join(installed, 'LICENSE'), 'utf8'), /^MIT License/);
  assert.match(fs.readFileSync(path.join(installed, 'PCRE-LICENCE'), 'utf8'), /University of Cambridge/);
  assert.match(fs.readFileSync(path.join(installed, 'THIRD-PARTY-NOTICES.md'), 'utf8'), /PCRE 8\.39/);
});

const bindings = {
  'better-sqlite3': () => {
    const Database = require('better-sqlite3');
    const db = new Database(':memory:');
    assert.equal(load(db), undefined);
    assert.deepEqual(db.prepare("SELECT regex('ÉTÉ', 'été'), regex('abc', 'x')").raw().get(), [1, 0]);
    assert.throws(() => db.prepare("SELECT regex('abc', '(')").get(), { name: 'SqliteError', message });
    db.close();
  },
  sqlite3: async () => {
    const sqlite3 = require('sqlite3');
    const db = new sqlite3.Database(':memory:');
    const loaded = load(db);
    assert.ok(loaded instanceof Promise);
    await loaded;
    const get = promisify(db.get.bind(db));
    assert.deepEqual(await get("SELECT regex('ÉTÉ', 'été') AS accented"), { accented: 1 });
    await assert.rejects(get("SELECT regex('abc', '(')"), { code: 'SQLITE_ERROR', message: `SQLITE_ERROR: ${message}` });
    await promisify(db.close.bind(db))();
  },
};

test(`load(db) with ${process.env.BINDING}`, bindings[process.env.BINDING]);

test('load(db) with node-sqlite3 rejects when the library cannot load', { skip: process.env.BINDING !== 'sqlite3' }, async () => {
  // A connection that is closed refuses the load; the promise must reject
  // rather than leave its user waiting.
  const sqlite3 = require('sqlite3');
  const db = new sqlite3.Database(':memory:');
  await promisify(db.close.bind(db))();
  await assert.rejects(load(db), { code: 'SQLITE_MISUSE' });
});
