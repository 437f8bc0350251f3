/** The full path of the loadable library for this platform (linux-x64, linux-arm64, win32-x64);
 * throws, naming the platform, where the package has none. */
export function getLoadablePath(): string;

/** A node-sqlite3 Database: loading goes through a callback. */
export interface CallbackDatabase {
  parallelize(callback?: () => void): unknown;
  loadExtension(path: string, callback?: (error: Error | null) => void): unknown;
}

/** A better-sqlite3 or libsql Database: loading is synchronous and throws on failure. */
export interface SyncDatabase {
  loadExtension(path: string): unknown;
}

/** Loads regex() into a node-sqlite3 connection; settles once it is loaded. */
export function load(db: CallbackDatabase): Promise<void>;
/** Loads regex() into a better-sqlite3 or libsql connection. */
export function load(db: SyncDatabase): void;

/** The package's version. */
export const version: string;
