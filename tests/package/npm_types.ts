// The package's declarations as a TypeScript user meets them: the answer of
// load() is a promise for a node-sqlite3 Database and nothing for a
// synchronous one.
import { getLoadablePath, load, version } from 'sqlite3-regex-pcre8';

const loadable: string = getLoadablePath();
const packageVersion: string = version;

const synchronous = {
  loadExtension(path: string): unknown {
    return path;
  },
};
const nothing: void = load(synchronous);

const callbacks = {
  parallelize(): void {},
  loadExtension(path: string, callback?: (error: Error | null) => void): void {
    callback?.(path ? null : new Error('no path'));
  },
};
const loaded: Promise<void> = load(callbacks);

export { loadable, packageVersion, nothing, loaded };
