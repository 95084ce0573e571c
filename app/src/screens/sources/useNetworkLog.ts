import { useCallback, useEffect, useRef, useState } from 'react';
import { dbEvents, initializeDatabase } from '../../lib/db';
import { todayLocal } from '../../lib/dates/dates';
import { clearNetworkLogs, listNetworkLogs, networkLogsToCsv, type NetworkLogRow } from '../../lib/network/networkLog';
import { ignoreSaveCancel, platform } from '../../lib/platform/platform';

export const NETWORK_LOG_REREAD_MS = 300;
export const NETWORK_LOG_RETENTION_DAYS = 30;

/**
 * The request log, newest first, re-read 300 ms after the last announcement; reads never overlap
 * and announcements during a read cause exactly one more.
 */
export function useNetworkLog() {
  const [rows, setRows] = useState<NetworkLogRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef<NetworkLogRow[]>([]);
  const running = useRef(false);
  const again = useRef(false);
  const live = useRef(true);

  const read = useCallback((): void => {
    if (running.current) {
      again.current = true;
      return;
    }
    running.current = true;
    void (async () => {
      try {
        do {
          again.current = false;
          await initializeDatabase();
          const next = listNetworkLogs();
          latest.current = next;
          if (live.current) {
            setRows(next);
            setError(null);
          }
        } while (again.current);
      } catch (failure) {
        console.warn('[NETWORK] Failed to read the request log:', failure);
        if (live.current) setError(failure instanceof Error ? failure.message : String(failure));
      } finally {
        running.current = false;
      }
    })();
  }, []);

  useEffect(() => {
    live.current = true;
    read();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(read, NETWORK_LOG_REREAD_MS);
    };
    dbEvents.addEventListener('network-log-updated', schedule);
    dbEvents.addEventListener('db-updated', schedule);
    return () => {
      live.current = false;
      clearTimeout(timer);
      dbEvents.removeEventListener('network-log-updated', schedule);
      dbEvents.removeEventListener('db-updated', schedule);
    };
  }, [read]);

  const clear = useCallback(() => {
    clearNetworkLogs();
    latest.current = [];
    setRows([]);
  }, []);

  /** Every row read (not only those shown) as CSV, through the platform's save; a cancel is no error. */
  const exportCsv = useCallback(async () => {
    const name = `vexilor-log-zapytan-${todayLocal()}.csv`;
    await ignoreSaveCancel(platform.saveFile(name, networkLogsToCsv(latest.current), 'text/csv;charset=utf-8'));
  }, []);

  return { rows, error, clear, exportCsv };
}
