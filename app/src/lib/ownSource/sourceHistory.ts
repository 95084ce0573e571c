import { HistorySyncService } from '../history/historySync';
import { findPriceSource, HISTORY_FAILED, messageOr, SOURCE_GONE, type Failure } from './priceSources';

export type HistoryRefreshResult = { success: true; rows: number; rejected: number; skipped: number } | Failure;

/** Reads a sheet source's history tabs into the price history now, whenever they were last read. */
export async function refreshSourceHistory(id: string, afterWrite: () => Promise<void>): Promise<HistoryRefreshResult> {
  try {
    const source = findPriceSource(id);
    if (!source) return { success: false, error: SOURCE_GONE };
    const counts = await HistorySyncService.getInstance().readSheetHistoryTabs(source);
    await afterWrite();
    return { success: true, ...counts };
  } catch (error) {
    return { success: false, error: messageOr(error, HISTORY_FAILED) };
  }
}
