import { useCallback, useEffect, useRef, useState } from 'react';
import { firstScreenShown } from '../../boot/startupMarks';
import { getDatabaseReadyPromise } from '../db';
import { afterRunningNetWorth } from '../valuation/netWorthStore';
import { onDbUpdated } from '../db/changes';
import { requestHistoryInBackground } from './historySeam';
import {
  readPerformance,
  type BenchmarkState,
  type ContributionsState,
  type PerformanceResult,
  type PeriodId,
  type SyncLamp,
} from './performance';

/** Re-reads wait this long after the last change announcement. */
export const PERFORMANCE_DEBOUNCE_MS = 500;
const FAILURE_TEXT = 'Nie udało się obliczyć zwrotów';
const GREEN: SyncLamp = { level: 'green', items: [] };

export interface PerformanceState {
  result: PerformanceResult | null;
  status: SyncLamp;
  benchmark: BenchmarkState | null;
  loading: boolean;
  error: string | null;
  sourceless: string[];
  contributions: ContributionsState | null;
  forced: boolean;
  contributionsForced: boolean;
  forceShow: () => void;
  forceShowContributions: () => void;
  refresh: () => void;
}

interface Published {
  key: string;
  result: PerformanceResult | null;
  status: SyncLamp;
  benchmark: BenchmarkState | null;
  sourceless: string[];
  contributions: ContributionsState | null;
}

const EMPTY = (key: string): Published => ({
  key,
  result: null,
  status: GREEN,
  benchmark: null,
  sourceless: [],
  contributions: null,
});

/**
 * The returns of a sub-portfolio (null: the whole portfolio) over a period, with the benchmark and
 * the contributions. Computations never overlap: requests during one are merged into one more run.
 * Change announcements and the page becoming visible re-read after a quiet half second.
 */
export function usePerformance(subPortfolioId: string | null, period: PeriodId): PerformanceState {
  const key = `${subPortfolioId ?? ''}\u0000${period}`;
  const [published, setPublished] = useState<Published>(() => EMPTY(key));
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [forced, setForced] = useState(false);
  const [contributionsForced, setContributionsForced] = useState(false);

  const current = useRef({ subPortfolioId, period, key });
  const shown = useRef(false);
  const running = useRef(false);
  const pending = useRef(false);

  // A new selection clears what belongs to the old one; the contributions only with the sub-portfolio.
  const [selection, setSelection] = useState({ subPortfolioId, period });
  if (selection.subPortfolioId !== subPortfolioId || selection.period !== period) {
    const subChanged = selection.subPortfolioId !== subPortfolioId;
    setSelection({ subPortfolioId, period });
    setPublished((old) => ({ ...EMPTY(key), contributions: subChanged ? null : old.contributions }));
    setForced(false);
    if (subChanged) setContributionsForced(false);
    setLoading(true);
  }

  const computeOnce = useCallback(async () => {
    const started = current.current;
    if (!shown.current) setLoading(true);
    try {
      await getDatabaseReadyPromise();
      await firstScreenShown();
      // Until this mount shows returns, the net worth being computed for the same screen goes first.
      if (!shown.current) await afterRunningNetWorth(started.subPortfolioId);
      requestHistoryInBackground();
      const reading = readPerformance(started.subPortfolioId, started.period);
      if (current.current.key !== started.key) return;
      setPublished({
        key: started.key,
        result: reading.result,
        status: reading.lamp,
        benchmark: reading.benchmark,
        sourceless: reading.sourceless,
        contributions: reading.contributions,
      });
      shown.current = reading.result !== null;
      setError(null);
    } catch (e: unknown) {
      console.error('[PERFORMANCE] Calculation failed:', e);
      if (current.current.key !== started.key) return;
      setPublished(EMPTY(started.key));
      shown.current = false;
      setError(e instanceof Error && e.message ? e.message : FAILURE_TEXT);
    } finally {
      if (current.current.key === started.key) setLoading(false);
    }
  }, []);

  const compute = useCallback(async () => {
    if (running.current) {
      pending.current = true;
      return;
    }
    running.current = true;
    try {
      do {
        pending.current = false;
        await computeOnce();
      } while (pending.current);
    } finally {
      running.current = false;
    }
  }, [computeOnce]);

  const refresh = useCallback(() => {
    compute().catch((e: unknown) => console.error('[PERFORMANCE] Unexpected fetch failure:', e));
  }, [compute]);

  useEffect(() => {
    current.current = { subPortfolioId, period, key };
    shown.current = false;
    refresh();
  }, [subPortfolioId, period, key, refresh]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const schedule = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        refresh();
      }, PERFORMANCE_DEBOUNCE_MS);
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') schedule();
    };
    const stopListening = onDbUpdated(schedule);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (timer !== null) clearTimeout(timer);
      stopListening();
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [refresh]);

  const forceShow = useCallback(() => setForced(true), []);
  const forceShowContributions = useCallback(() => setContributionsForced(true), []);
  const fresh = published.key === key;
  return {
    result: fresh ? published.result : null,
    status: fresh ? published.status : GREEN,
    benchmark: fresh ? published.benchmark : null,
    loading,
    error,
    sourceless: fresh ? published.sourceless : [],
    contributions: published.contributions,
    forced,
    contributionsForced,
    forceShow,
    forceShowContributions,
    refresh,
  };
}
