import { useCallback, useEffect, useRef, useState } from 'react';
import { dbEvents, getDatabaseReadyPromise, getRelataDb, marketCache } from '../../lib/db';
import { DB_SYNC_CHANNEL } from '../../lib/db/service';
import { calculateNetWorth, type NetWorthBreakdown } from '../../lib/valuation/netWorth';

const REFRESH_DELAY_MS = 500;

/** PLN per unit of each currency the market cache holds a rate for. */
export function readPlnRates(): Record<string, number> {
  const rates: Record<string, number> = { PLN: 1 };
  for (const row of getRelataDb().select(marketCache)) {
    if (!row.ticker.endsWith('PLN=X') || row.ticker.length <= 5) continue;
    const currency = row.ticker.slice(0, -5);
    if (row.price > 0) rates[currency] = row.price;
  }
  return rates;
}

/**
 * The whole portfolio's net worth for the positions list and the asset dialog, recomputed 500 ms
 * after the last change announcement.
 */
export function usePortfolioNetWorth() {
  const [breakdown, setBreakdown] = useState<NetWorthBreakdown | null>(null);
  const [rates, setRates] = useState<Record<string, number>>({ PLN: 1 });
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [version, setVersion] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    const pass = ++latest.current;
    getDatabaseReadyPromise()
      .then(() => calculateNetWorth())
      .then(
        (next) => {
          if (pass !== latest.current) return;
          setBreakdown(next);
          setRates(readPlnRates());
          setError(null);
          setLoading(false);
        },
        (e: unknown) => {
          if (pass !== latest.current) return;
          console.error('[NETWORTH] Calculation failed:', e);
          setError(e instanceof Error && e.message ? e.message : 'Nie udało się obliczyć majątku');
          setLoading(false);
        },
      );
  }, [version]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setVersion((v) => v + 1), REFRESH_DELAY_MS);
    };
    dbEvents.addEventListener('db-updated', schedule);
    const channel = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(DB_SYNC_CHANNEL);
    const onMessage = (event: MessageEvent) => {
      if (event.data === 'db-updated') schedule();
    };
    channel?.addEventListener('message', onMessage);
    return () => {
      clearTimeout(timer);
      dbEvents.removeEventListener('db-updated', schedule);
      channel?.removeEventListener('message', onMessage);
      channel?.close();
    };
  }, []);

  const refresh = useCallback(() => setVersion((v) => v + 1), []);
  return { breakdown, rates, loading, error, refresh, staleCurrencies: breakdown?.staleCurrencies ?? [] };
}
