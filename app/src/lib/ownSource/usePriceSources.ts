import { useCallback, useEffect, useRef, useState } from 'react';
import { initializeDatabase } from '../db';
import { onDbUpdated } from '../db/changes';
import { UI_TEXTS } from '../../ui/texts';
import type { PriceSourcesSnapshot } from './ops';
import {
  deleteSourceRecord,
  messageOr,
  readPriceSourcesSnapshot,
  refreshSourceCatalog,
  saveSourceRecord,
  setSourceTypesRecord,
  testSourcePayload,
} from './priceSources';
import { refreshSourceHistory } from './sourceHistory';
import { inspectPublishedSheet } from './sheetInspection';
import type { PriceSourcePayload } from './sourceRules';

const EMPTY: PriceSourcesSnapshot = { sources: [], assets: [], catalogs: {}, sourceless: [] };

/**
 * The one data hook of the price-source screens: the sources, the instruments they can price and
 * those without a source, re-read on every change of this window and of others, and every change
 * of price sources that the user starts.
 */
export function usePriceSources() {
  const [snapshot, setSnapshot] = useState<PriceSourcesSnapshot>(EMPTY);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const running = useRef<Promise<void> | null>(null);
  const again = useRef(false);

  // One read at a time: requests during a read make it run once more, and share its promise.
  const refetch = useCallback((): Promise<void> => {
    if (running.current) {
      again.current = true;
      return running.current;
    }
    const read = (async () => {
      do {
        again.current = false;
        try {
          await initializeDatabase();
          const next = readPriceSourcesSnapshot();
          if (live.current) {
            setSnapshot(next);
            setError(null);
          }
        } catch (failure) {
          if (live.current) setError(messageOr(failure, UI_TEXTS.PL.ERRORS.FETCH_PRICE_SOURCES));
        }
      } while (again.current);
      if (live.current) setLoading(false);
    })().finally(() => {
      running.current = null;
    });
    running.current = read;
    return read;
  }, []);

  useEffect(() => {
    live.current = true;
    void refetch();
    const stopListening = onDbUpdated(() => void refetch());
    return () => {
      live.current = false;
      stopListening();
    };
  }, [refetch]);

  const recordFailure = useCallback(<R extends { success: boolean; error?: string }>(result: R): R => {
    if (!result.success && result.error && live.current) setError(result.error);
    return result;
  }, []);

  const saveSource = useCallback(
    async (payload: PriceSourcePayload, id?: string) => recordFailure(await saveSourceRecord(payload, id, refetch)),
    [recordFailure, refetch],
  );
  // The re-read after a refused change clears the read's error when it succeeds: the refusal is
  // recorded after it, or it would vanish before anyone saw it.
  const deleteSource = useCallback(
    async (id: string) => {
      const result = await deleteSourceRecord(id);
      await refetch();
      return recordFailure(result);
    },
    [recordFailure, refetch],
  );
  const setSourceTypes = useCallback(
    async (id: string, types: readonly string[]) => {
      const result = await setSourceTypesRecord(id, types);
      await refetch();
      return recordFailure(result);
    },
    [recordFailure, refetch],
  );
  const refreshCatalog = useCallback((id: string) => refreshSourceCatalog(id, refetch), [refetch]);
  const refreshHistory = useCallback((id: string) => refreshSourceHistory(id, refetch), [refetch]);

  return {
    ...snapshot,
    loading,
    error,
    saveSource,
    deleteSource,
    setSourceTypes,
    testSource: testSourcePayload,
    refreshCatalog,
    refreshHistory,
    inspectSheet: inspectPublishedSheet,
    refetch,
  };
}

export type PriceSourcesHook = ReturnType<typeof usePriceSources>;
