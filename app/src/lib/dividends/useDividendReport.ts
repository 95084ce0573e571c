import { useEffect, useRef, useState } from 'react';
import { getDatabaseReadyPromise, getRelataDb, localOffsetMinutes, todayLocal } from '../db';
import { dbEvents, onOtherWindowChange } from '../db/service';
import { HistorySyncService } from '../history/historySync';
import { UI_TEXTS } from '../../ui/texts';
import type { DividendReport } from './ops';

/** How long after the last change announcement the report is computed again. */
export const DIVIDENDS_RELOAD_DELAY_MS = 500;

/** Moves 500 ms after the last change announcement (this window's or another's) and when the page shows again. */
function useReloadSignal(): number {
  const [signal, setSignal] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        setSignal((s) => s + 1);
      }, DIVIDENDS_RELOAD_DELAY_MS);
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') setSignal((s) => s + 1);
    };
    dbEvents.addEventListener('db-updated', later);
    const offOthers = onOtherWindowChange(later);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (timer) clearTimeout(timer);
      dbEvents.removeEventListener('db-updated', later);
      offOthers();
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
  return signal;
}

export interface DividendReportState {
  report: DividendReport | null;
  loading: boolean;
  error: string | null;
}

/**
 * The dividend report of the whole portfolio or of one sub-portfolio, computed by the core over the
 * stored records and NBP rates. Each load asks for the missing history in the background; the
 * history it writes announces a change, which brings a fresh report.
 */
export function useDividendReport(subPortfolioId: string | null): DividendReportState {
  const signal = useReloadSignal();
  const [state, setState] = useState<DividendReportState & { forId: string | null }>({
    report: null,
    loading: true,
    error: null,
    forId: subPortfolioId,
  });
  const shownFor = useRef<string | null>(subPortfolioId);

  useEffect(() => {
    let live = true;
    if (shownFor.current !== subPortfolioId) {
      // Another selection: the old figures go at once.
      shownFor.current = subPortfolioId;
      setState({ report: null, loading: true, error: null, forId: subPortfolioId });
    }
    getDatabaseReadyPromise()
      .then(() => {
        void HistorySyncService.getInstance().ensureHistory();
        const now = Date.now();
        return getRelataDb().call('dividends.report', {
          subPortfolioId,
          today: todayLocal(now),
          localOffsetMinutes: localOffsetMinutes(now),
        });
      })
      .then(
        (report) => {
          if (live && shownFor.current === subPortfolioId)
            setState({ report, loading: false, error: null, forId: subPortfolioId });
        },
        (error: unknown) => {
          console.error('[DIVIDENDS] Calculation failed:', error);
          if (!live || shownFor.current !== subPortfolioId) return;
          const message = error instanceof Error && error.message ? error.message : UI_TEXTS.PL.ERRORS.CALC_DIVIDENDS;
          setState({ report: null, loading: false, error: message, forId: subPortfolioId });
        },
      );
    return () => {
      live = false;
    };
  }, [subPortfolioId, signal]);

  const current = state.forId === subPortfolioId;
  return {
    report: current ? state.report : null,
    loading: current ? state.loading : true,
    error: current ? state.error : null,
  };
}
