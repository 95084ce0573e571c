/** The Web Lock that lets one tab of the origin hold the database. */
export const TAB_LOCK_NAME = 'vexilor-db';

/**
 * What the page's early script (`engine-start.js`) began before the page's own scripts ran: the tab
 * lock asked for once without waiting (whether this page holds it now), and, when it does, the stored
 * image read from the browser's file store (null when nothing is stored; undefined when the page is to
 * read by itself).
 */
export interface EarlyStart {
  lock: Promise<boolean>;
  image: Promise<Uint8Array | null | undefined>;
  /** Keeps a granted lock for the page's lifetime; false when it was let go (the page took too long). */
  keep(): boolean;
}

declare global {
  // Null once the page has taken it over, or gone on without it.
  var __vexilorEarlyStart: EarlyStart | null | undefined;
}

/** The early start, taken over once; marked taken, so that an early script running only now starts none. */
export function takeEarlyStart(): EarlyStart | null {
  const early = globalThis.__vexilorEarlyStart ?? null;
  globalThis.__vexilorEarlyStart = null;
  return early;
}

/**
 * Settles once this tab holds the lock. The lock is kept until the page goes away: its callback
 * never finishes. `onWait` is called once when another tab holds it. A lock the early script was
 * granted, and still holds, becomes this page's: then it answers true, and what the early script read
 * under it is the page's to use.
 */
export async function acquireTabLock(onWait: () => void, early: EarlyStart | null = null): Promise<boolean> {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return false;
  if (early && (await early.lock.catch(() => false)) && early.keep()) return true;

  const holdForever = () => new Promise<never>(() => {});
  const granted = await new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (!lock) {
          resolve(false);
          return undefined;
        }
        resolve(true);
        return holdForever();
      })
      .catch(reject);
  });
  if (granted) return false;

  onWait();
  await new Promise<void>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { mode: 'exclusive' }, () => {
        resolve();
        return holdForever();
      })
      .catch(reject);
  });
  return false;
}
