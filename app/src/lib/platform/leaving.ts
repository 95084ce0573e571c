/**
 * Writes a screen keeps back for a moment (a view saved shortly after the last change) and must still make
 * before the page goes away. A browser tab announces its leaving with `beforeunload`; the desktop shell's
 * close request does not unload the page first, so the close handshake runs these before its last save.
 */
type LeavingWrite = () => Promise<void> | void;

const writes = new Set<LeavingWrite>();

/** Registers a write to make before leaving; returns its removal. */
export function beforeLeaving(write: LeavingWrite): () => void {
  writes.add(write);
  return () => {
    writes.delete(write);
  };
}

/** Makes every registered write and waits for them; never rejects. */
export async function makeLeavingWrites(): Promise<void> {
  const results = await Promise.allSettled([...writes].map(async (write) => write()));
  for (const result of results) {
    if (result.status === 'rejected') console.warn('[close] a write kept back did not land', result.reason);
  }
}
