/**
 * A save that outlives the page. A write to the browser file store that starts while the page goes away
 * (a reload, a close) is cut off with the page, and the change made in the last second before it would
 * be lost. So, once the page has a save worker, the save of a page that is leaving is handed to it: the
 * worker writes the image through one writable, as the page does, so the stored file is the old image or
 * the new one, never a mix. The next page that opens waits for such a write before it reads the file.
 */
import type { SealStart } from '../protection/envelope';

export const SAVE_WORKER_URL = '/save-worker.js';
/** Set while a handed-over save may still be under way; the next page asks the worker before reading. */
export const HANDOFF_MARK_KEY = 'vexilor.saveHandedOff';
export const HANDOFF_WAIT_MS = 10_000;

/** What the worker needs to seal an image for a protected database: the data key, the IV and the prefix. */
export interface HandoffSeal extends SealStart {
  key: CryptoKey;
}

let worker: ServiceWorker | null = null;

function serviceWorkers(): ServiceWorkerContainer | null {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return null;
  return navigator.serviceWorker ?? null;
}

/**
 * Registers the save worker and keeps its handle once it runs. Never fails: without it (a browser that
 * has none, the first page before it is active) a leaving page saves the way it always did.
 */
export function installSaveHandoff(): void {
  const container = serviceWorkers();
  if (!container) return;
  // A worker registered by an earlier page is there at once; the registration below checks the
  // worker's script for a newer one over the network, which can take a while, and a page left in
  // that while must not find itself without the worker.
  container
    .getRegistration('/')
    .then((registration) => {
      worker ??= registration?.active ?? null;
    })
    .catch(() => {});
  container
    .register(SAVE_WORKER_URL, { scope: '/' })
    .then(() => container.ready)
    .then((registration) => {
      worker = registration.active;
    })
    .catch((error: unknown) => console.warn('[DB] Save worker unavailable:', error));
}

export const canHandOffSave = (): boolean => worker !== null;

function ask(target: ServiceWorker, message: object, transfer: Transferable[] = []): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event: MessageEvent<{ ok: boolean; message?: string }>) => {
      channel.port1.close();
      if (event.data.ok) resolve();
      else reject(new Error(event.data.message ?? 'The save worker could not write'));
    };
    target.postMessage(message, [channel.port2, ...transfer]);
  });
}

function setMark(value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(HANDOFF_MARK_KEY);
    else localStorage.setItem(HANDOFF_MARK_KEY, value);
  } catch {
    // Without local storage the next page cannot know to wait; the write itself still goes on.
  }
}

/**
 * Hands one image over; the promise settles when the worker has written it (or failed to). Its buffer
 * is moved to the worker: the caller gives a copy of its own. Null when there is no worker.
 */
export function handOffSave(image: ArrayBuffer, seal: HandoffSeal | null): Promise<void> | null {
  if (!worker) return null;
  const id = `${Date.now()}-${Math.random()}`;
  setMark(id);
  const written = ask(worker, { type: 'save', image, seal }, [image]);
  // A page still alive when the write is over clears its own mark.
  void written.then(
    () => {
      if (readMark() === id) setMark(null);
    },
    () => {},
  );
  return written;
}

function readMark(): string | null {
  try {
    return localStorage.getItem(HANDOFF_MARK_KEY);
  } catch {
    return null;
  }
}

let waiting: Promise<void> | null = null;

/** Before reading the stored image: waits for a save an earlier page handed over, if there may be one. */
export function waitForHandedOffSave(): Promise<void> {
  waiting ??= (async () => {
    const container = serviceWorkers();
    if (!container || readMark() === null) return;
    try {
      const registration = await container.getRegistration('/');
      const active = registration?.active;
      if (active) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        const late = new Promise<never>((_, reject) => {
          timer = setTimeout(() => reject(new Error('timeout')), HANDOFF_WAIT_MS);
        });
        try {
          await Promise.race([ask(active, { type: 'wait' }), late]);
        } finally {
          clearTimeout(timer);
        }
      }
    } catch (error) {
      console.warn('[DB] Could not wait for the save of the previous page:', error);
    }
    setMark(null);
  })();
  return waiting;
}
