import { getRelataDb } from '../db';

/*
 * A bond data file downloaded on an earlier day, kept in the database, stands in for the built-in table
 * once the core has read it. Reading it (and parsing the built-in table to compare) is 20–40 ms of cold
 * engine code on a first visit, and the first screen values no bonds: the start-up only notes that the
 * file is to be read, and the first computation that values bonds (or compares a download with the
 * active data) reads it before it runs. The start-up reads it by itself once the first screen is painted.
 */

let pending = false;

/** The stored file becomes the override; a reading still expected is then done. */
export function loadStoredBondData(): void {
  pending = false;
  getRelataDb().call('bonds.loadStored');
}

/** The opened database's stored file is to be read before anything values bonds. */
export function expectStoredBondData(): void {
  pending = true;
}

/**
 * Reads the stored file when the start-up left it to be read; called first by every computation that
 * values bonds. A file that cannot be read leaves the built-in table in use, as at any start.
 */
export function ensureStoredBondData(): void {
  if (!pending) return;
  try {
    loadStoredBondData();
  } catch (error) {
    pending = false;
    console.warn('[BONDS] The stored bond data file could not be read, the bundled data is used', error);
  }
}
