import { flushSave } from '../db/service';
import { protection } from '../db/protectionSeam';
import { reloadPage } from '../platform/platform';

let locking: Promise<void> | null = null;

/**
 * Locks a protected session: waits for the pending save (written or failed) and reloads the page,
 * which drops the database and its key from memory. Without protection it does nothing; a second
 * call while a lock is under way joins it.
 */
export function lockSession(): Promise<void> {
  if (!protection().isEnabled()) return Promise.resolve();
  locking ??= flushSave().then(() => reloadPage());
  return locking;
}
