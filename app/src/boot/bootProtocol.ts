/**
 * What passes between the page and its start-up thread (`bootWorker.ts`, started by the page document's
 * `engine-start.js`, which speaks this protocol by hand: keep the two alike).
 */
import type { CoreErrorCode } from '../core/ops';

export const BOOT_DB_FILE_NAME = 'vexilor.db';

/**
 * Page to thread: the engine as the page compiled it (none when that failed). Whether to read at all,
 * and the name of the lock that marks the page, come in the thread's name: `read:<token>` or `skip:...`.
 */
export type BootRequest = { type: 'engine'; module: WebAssembly.Module | null };

/** The outcome of SQLite's quick check of the image on the start-up thread. */
export type BootVerdict =
  | { type: 'verdict'; ok: true; at: number }
  | { type: 'verdict'; ok: false; error: { code: CoreErrorCode; message: string; fields: Record<string, unknown> } }
  /** No check was made (nothing to check, or the thread's engine failed): the page checks by itself. */
  | { type: 'verdict'; failed: string };

export type BootImage =
  | { type: 'image'; bytes: Uint8Array | null; at: number; readFrom: number; startedAt: number }
  /** The read failed: the page reads by itself, and reports what fails there. */
  | { type: 'image'; failed: string };

export type BootReply = BootImage | BootVerdict;

/** Wall-clock milliseconds, comparable between the page and the thread (each has its own time origin). */
export function bootClock(): number {
  return performance.timeOrigin + performance.now();
}
