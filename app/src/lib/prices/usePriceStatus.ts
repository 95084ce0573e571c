import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { firstScreenPending } from '../../boot/startupMarks';
import { dbEvents, isDatabaseInitialized, type FxSource } from '../db';
import { onDbUpdated } from '../db/changes';
import { afterNetWorthShown } from '../valuation/netWorthStore';
import type { RefreshOptions } from '../valuation/useNetWorth';
import { loadPriceSources, type PriceStatusSummary } from './priceRouting';
import {
  DEFAULT_NBP_STATUS,
  EMPTY_SNAPSHOT,
  readFxSource,
  readNbpStatus,
  readPriceStatusSnapshot,
  refreshResultsSince,
  remainingBackoffMs,
  type NbpStatus,
  type PriceStatusSnapshot,
  type RefreshResult,
  type SourceName,
} from './priceStatus';

export const PRICE_STATUS_TICK_MS = 1000;

export interface PriceStatusState {
  summary: PriceStatusSummary;
  sourceNames: SourceName[];
  now: number;
  nbp: NbpStatus;
  fxSource: FxSource;
}

const readSnapshot = (): PriceStatusSnapshot => {
  const now = Date.now();
  return { ...readPriceStatusSnapshot(now), now };
};

/**
 * The state of the price sources, of every instrument that needs a price and of the NBP route. A
 * reading replaces the state only when it differs, so frequent announcements re-render nothing.
 * With `countdown`, `now` advances every second while some source waits for its next attempt.
 */
export function usePriceStatus(options: { countdown?: boolean } = {}): PriceStatusState {
  const countdown = options.countdown === true;
  // The page's first screen does not wait for this reading: a screen rendered as part of it reads once
  // that screen and its net worth are painted (a dashboard shows the status only beside its figures).
  const [deferred] = useState(firstScreenPending);
  const firstReadPending = useRef(deferred);
  const [snapshot, setSnapshot] = useState<PriceStatusSnapshot>(() =>
    deferred ? { ...EMPTY_SNAPSHOT, now: Date.now() } : readSnapshot(),
  );
  // Whether the first reading had the database; without it the state is read again after mounting.
  const [readWithDatabase] = useState(() => !deferred && isDatabaseInitialized());
  // The NBP route's status comes from the request log (a cold query on a first visit): deferred with
  // the rest. The route itself is a setting, read at once.
  const [nbpState, setNbpState] = useState(() =>
    deferred ? { nbp: { ...DEFAULT_NBP_STATUS }, fxSource: readFxSource() } : readNbpStatus(),
  );

  const rereadNbp = useCallback(() => {
    // The deferred first reading reads the log; a request logged while it waits changes nothing yet.
    if (firstReadPending.current) return;
    const next = readNbpStatus();
    setNbpState((old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next));
  }, []);

  const rereadSummary = useCallback(() => {
    const next = readSnapshot();
    setSnapshot((old) =>
      JSON.stringify(old.summary) === JSON.stringify(next.summary) &&
      JSON.stringify(old.sourceNames) === JSON.stringify(next.sourceNames)
        ? old
        : next,
    );
    rereadNbp();
  }, [rereadNbp]);

  useEffect(() => {
    let live = true;
    // Once after mounting when the database opened after the first reading (later changes are announced).
    if (!readWithDatabase)
      void (deferred ? afterNetWorthShown() : Promise.resolve()).then(() => {
        firstReadPending.current = false;
        if (live) rereadSummary();
      });
    // Changes made while the deferred reading waits are read by that reading.
    const offDb = onDbUpdated(() => {
      if (!firstReadPending.current) rereadSummary();
    });
    dbEvents.addEventListener('network-log-updated', rereadNbp);
    return () => {
      live = false;
      offDb();
      dbEvents.removeEventListener('network-log-updated', rereadNbp);
    };
  }, [rereadSummary, rereadNbp, readWithDatabase, deferred]);

  const waiting =
    countdown && snapshot.summary.sources.some((s) => s.nextAttemptAt !== null && s.nextAttemptAt > snapshot.now);
  useEffect(() => {
    if (!waiting) return;
    const timer = setInterval(() => setSnapshot((old) => ({ ...old, now: Date.now() })), PRICE_STATUS_TICK_MS);
    return () => clearInterval(timer);
  }, [waiting]);

  return useMemo(() => {
    const summary: PriceStatusSummary =
      nbpState.nbp.state === 'failed' ? { ...snapshot.summary, overall: { kind: 'problem' } } : snapshot.summary;
    return {
      summary,
      sourceNames: snapshot.sourceNames,
      now: snapshot.now,
      nbp: nbpState.nbp,
      fxSource: nbpState.fxSource,
    };
  }, [snapshot, nbpState]);
}

const remainingNow = (): number => (isDatabaseInitialized() ? remainingBackoffMs(loadPriceSources(), Date.now()) : 0);

/**
 * The dashboard's "Odśwież ceny": how long until a price source may be asked again, a forced
 * net-worth refresh that asks every source whose back-off has run out, and what each source did.
 */
export function useRefreshPrices(refresh: (options: RefreshOptions) => Promise<void>) {
  const [remainingMs, setRemainingMs] = useState(remainingNow);
  const [results, setResults] = useState<RefreshResult[] | null>(null);
  const mounted = useRef(true);

  const recompute = useCallback(() => {
    if (mounted.current) setRemainingMs(remainingNow());
  }, []);

  useEffect(() => {
    mounted.current = true;
    const off = onDbUpdated(recompute);
    return () => {
      mounted.current = false;
      off();
    };
  }, [recompute]);

  useEffect(() => {
    if (remainingMs <= 0) return;
    const timer = setInterval(recompute, PRICE_STATUS_TICK_MS);
    return () => clearInterval(timer);
  }, [remainingMs, recompute]);

  const refreshPrices = useCallback(async () => {
    const start = Date.now();
    await refresh({ force: true });
    if (!mounted.current) return;
    setResults(refreshResultsSince(start));
    recompute();
  }, [refresh, recompute]);

  const dismiss = useCallback(() => setResults(null), []);

  return { refreshPrices, remainingMs, results, dismiss };
}
