/**
 * What the page document's `engine-start.js` began before the page's scripts ran: the tab lock, and on
 * the start-up thread the read of the stored image and SQLite's quick check of it. Each is taken over
 * at most once; where it did not run (or failed) the page does the step by itself.
 */
import { markStartupAt } from './startupMarks';
import type { BootImage, BootVerdict } from './bootProtocol';

interface EarlyBoot {
  lock: Promise<boolean | null> | null;
  image: Promise<BootImage> | null;
  verdict: Promise<BootVerdict> | null;
}

declare global {
  var __vexilorBoot: EarlyBoot | undefined;
}

const boot = (): EarlyBoot | undefined => globalThis.__vexilorBoot;

/** True once the early request holds the tab lock; false or null when the page must ask by itself. */
export async function earlyTabLock(): Promise<boolean> {
  const lock = boot()?.lock;
  if (!lock) return false;
  return (await lock) === true;
}

/** The bytes the early read handed over, kept to pair them with their check. */
let earlyBytes: Uint8Array | null = null;

/**
 * The stored image as the early read found it (null: nothing stored), once; undefined when there was no
 * early read or it failed, so the caller reads by itself.
 */
export async function takeEarlyImage(): Promise<Uint8Array | null | undefined> {
  const current = boot();
  const pending = current?.image;
  if (!current || !pending) return undefined;
  current.image = null;
  const image = await pending;
  if ('failed' in image) {
    current.verdict = null;
    return undefined;
  }
  markStartupAt('storage-read', image.at);
  earlyBytes = image.bytes;
  return image.bytes;
}

/**
 * The start-up thread's quick check of exactly these bytes (the very array the early read handed over),
 * once; null for any other bytes, or when no check runs.
 */
export function earlyCheckOf(bytes: Uint8Array): Promise<BootVerdict> | null {
  const current = boot();
  const verdict = current?.verdict;
  if (!current || !verdict || earlyBytes === null || bytes !== earlyBytes || bytes.length === 0) return null;
  current.verdict = null;
  earlyBytes = null;
  return verdict.then((answer) => {
    if ('ok' in answer && answer.ok) markStartupAt('integrity-checked', answer.at);
    return answer;
  });
}
