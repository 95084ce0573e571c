/**
 * The start-up's helper thread, started by `engine-start.js` before the page's own scripts have arrived.
 * Once the page holds the tab lock it reads the stored image (a read only; this thread never writes
 * anything) and hands the page those bytes. When the page has compiled the engine and posted it here, it
 * runs SQLite's quick check on its own copy of the very same bytes, in an engine of its own, while the
 * page opens and prepares its database; the page uses its database only once the check has passed.
 * (What this engine calls for the first time is compiled here, and the page's engine shares the
 * compiled code.) Nothing stored, or an image it cannot read: the page does the rest by itself.
 */
import type { Core } from '../core/client';
import { BOOT_DB_FILE_NAME, type BootReply, type BootRequest, type BootVerdict, bootClock } from './bootProtocol';

interface WorkerScope {
  name: string;
  postMessage(message: BootReply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<BootRequest>) => void) | null;
  close(): void;
}

const startedAt = bootClock();
const scope = self as unknown as WorkerScope;
const post = (message: BootReply, transfer: Transferable[] = []) => scope.postMessage(message, transfer);

// The engine as the page compiled it (none when that failed), and the engine's script, loaded meanwhile.
let receiveEngine: (module: WebAssembly.Module | null) => void = () => {};
const engine = new Promise<WebAssembly.Module | null>((resolve) => (receiveEngine = resolve));
const [wanted, pageToken] = scope.name.split(':');
const client = wanted === 'read' ? import('../core/client') : null;
client?.catch(() => {});

const TAB_LOCK_NAME = 'vexilor-db';
const LOCK_WAIT_MS = 3000;

/**
 * Whether the page that started this thread holds the tab lock: the lock manager names the holder of
 * the page's own token lock, and that holder must hold the tab lock too. Waits while the page's request
 * is still open; false as soon as another page holds it.
 */
async function pageHoldsTabLock(): Promise<boolean> {
  const locks = navigator.locks;
  if (!locks || !pageToken) return false;
  const until = Date.now() + LOCK_WAIT_MS;
  while (Date.now() < until) {
    const { held = [] } = await locks.query();
    const page = held.find((lock) => lock.name === pageToken)?.clientId;
    const tab = held.find((lock) => lock.name === TAB_LOCK_NAME)?.clientId;
    if (page && tab) return page === tab;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  return false;
}

function isNotFound(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'NotFoundError';
}

/** The whole stored file in one read; none when nothing is stored. */
async function readStoredImage(): Promise<Uint8Array | null> {
  let handle: FileSystemFileHandle;
  try {
    handle = await (await navigator.storage.getDirectory()).getFileHandle(BOOT_DB_FILE_NAME);
  } catch (error) {
    if (isNotFound(error)) return null;
    throw error;
  }
  // Through a snapshot of the file, which locks nothing: an access handle, even a read-only one, would
  // make a writer that opens the file meanwhile (the save worker finishing the page before) fail.
  return new Uint8Array(await (await handle.getFile()).arrayBuffer());
}

function verdictOf(error: unknown): BootVerdict {
  const failure = error as { name?: unknown; code?: unknown; message?: unknown; fields?: unknown };
  if (failure?.name === 'CoreError' && typeof failure.code === 'string' && typeof failure.message === 'string') {
    const fields = (failure.fields ?? {}) as Record<string, unknown>;
    return { type: 'verdict', ok: false, error: { code: failure.code as never, message: failure.message, fields } };
  }
  return { type: 'verdict', failed: String(error) };
}

async function readAndCheck(): Promise<void> {
  if (!(await pageHoldsTabLock())) {
    post({ type: 'image', failed: 'not locked' });
    post({ type: 'verdict', failed: 'not locked' });
    return;
  }
  const readFrom = bootClock();
  let bytes: Uint8Array | null;
  try {
    bytes = await readStoredImage();
  } catch (error) {
    post({ type: 'image', failed: String(error) });
    post({ type: 'verdict', failed: 'not read' });
    return;
  }
  // The page gets the bytes read; the check runs on a copy of exactly those bytes.
  const mine = bytes && bytes.length > 0 ? bytes.slice() : null;
  post({ type: 'image', bytes, at: bootClock(), readFrom, startedAt }, bytes ? [bytes.buffer] : []);
  if (!mine) {
    post({ type: 'verdict', failed: 'nothing to check' });
    return;
  }

  let core: Core;
  try {
    const [module, loaded] = await Promise.all([engine, client]);
    if (!module || !loaded) throw new Error('no engine');
    core = await loaded.createCore(module, { quiet: true });
  } catch (error) {
    post({ type: 'verdict', failed: String(error) });
    return;
  }
  try {
    core.open(mine);
  } catch (error) {
    post(verdictOf(error));
    return;
  }
  post({ type: 'verdict', ok: true, at: bootClock() });
}

// The page names in this thread's name whether to read; it posts the engine once compiled.
scope.onmessage = (event) => {
  if (event.data?.type === 'engine') receiveEngine(event.data.module);
};
if (wanted === 'read') void readAndCheck().finally(() => scope.close());
else scope.close();
