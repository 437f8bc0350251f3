// Where this package keeps the loadable library for the running platform,
// and loading it into a connection of the SQLite bindings people use from
// Node.js: better-sqlite3 and libsql load synchronously, node-sqlite3 through
// a callback, answered here with a promise.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { version } = require('./package.json');

const libraries = {
  'linux-x64': 'regex.so',
  'linux-arm64': 'regex.so',
  'win32-x64': 'regex.dll',
};

// The libraries for Linux are built against glibc; a Linux whose Node.js
// reports no glibc (musl's, as on Alpine) is a platform of its own. The
// report that tells is costly, so it is made once.
let platformName;
function runningPlatform() {
  if (platformName === undefined) {
    platformName = `${process.platform}-${process.arch}`;
    if (process.platform === 'linux' && !process.report.getReport().header.glibcVersionRuntime) {
      platformName += '-musl';
    }
  }
  return platformName;
}

function getLoadablePath() {
  const platform = runningPlatform();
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

module.exports = { getLoadablePath, load, version };
