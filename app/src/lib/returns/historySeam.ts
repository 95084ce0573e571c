/*
 * Where the returns ask for the price and rate history they need. The history synchroniser of the
 * page registers itself here; until one is registered nothing is downloaded and the figures rest on
 * the stored history alone.
 */

export interface HistoryRequester {
  /** Makes sure the needed history is being fetched; settles when this run is over, never fails. */
  ensureHistory(): Promise<void>;
}

let requester: HistoryRequester | null = null;

export function registerHistoryRequester(next: HistoryRequester | null): void {
  requester = next;
}

/** Asks for the history in the background: not awaited, and a failure only logged. */
export function requestHistoryInBackground(): void {
  if (!requester) return;
  requester.ensureHistory().catch((error: unknown) => console.warn('[HISTORY] Sync failed:', error));
}
