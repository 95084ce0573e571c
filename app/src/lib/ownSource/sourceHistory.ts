import { HISTORY_FAILED, type Failure } from './priceSources';

export type HistoryRefreshResult = { success: true; rows: number; rejected: number; skipped: number } | Failure;

/** Reads a sheet source's history tabs into the price history. */
export async function refreshSourceHistory(id: string, afterWrite: () => Promise<void>): Promise<HistoryRefreshResult> {
  void id;
  await afterWrite();
  return { success: false, error: HISTORY_FAILED };
}
