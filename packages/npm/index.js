// Where this package keeps the loadable library for the running platform,
// and loading it into a connection of the SQLite bindings people use from
// Node.js: better-sqlite3 and libsql load synchronously, node-sqlite3 through
// a callback, answered here with a promise.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const libraries = {
  'linux-x64': 'regex.so',
  'win32-x64': 'regex.dll',
};

function getLoadablePath() {
  const platform = `${process.platform}-${process.arch}`;
  const file = libraries[platform];
  const loadable = file && path.join(__dirname, 'lib', platform, file);
  if (!loadable || !fs.existsSync(loadable)) {
    throw new Error(`sqlite3-regex-pcre8 has no library for ${platform}; it has one for: ` +
      fs.readdirSync(path.join(__dirname, 'lib')).join(', '));
  }
  return loadable;
}

// node-sqlite3's Database is the one with parallelize() (better-sqlite3 has
// a serialize() of its own, for another purpose); its loadExtension queues
// the load ahead of every statement issued after it.
function load(db) {
  const loadable = getLoadablePath();
  if (typeof db.parallelize === 'function') {
    return new Promise((resolve, reject) => {
      db.loadExtension(loadable, (error) => (error ? reject(error) : resolve()));
    });
  }
  db.loadExtension(loadable);
  return undefined;
}

module.exports = { getLoadablePath, load };
