import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getDatabaseReadyPromise, isDatabaseInitialized, isDatabaseInitializing } from '../db';
import { useDbVersion } from '../db/changes';
import { addDays } from '../dates/dates';
import { getMarketDataService } from '../market/marketData';
import { fxQuoteAt } from '../prices/quotes';
import type {
  CurrentWeights,
  RebalancingOutput,
  RebalancingSessionAnswer,
  SessionForm,
  StrategyBundle,
  TolerancePreset,
} from './ops';
import * as api from './rebalancing';

/** The open database, waited for when it is opening; never opens one itself (the start-up does). */
function openDatabase(): Promise<void> {
  if (isDatabaseInitialized() || isDatabaseInitializing()) return getDatabaseReadyPromise();
  return new Promise<void>(() => {});
}

const EMPTY_BUNDLE: StrategyBundle = {
  strategy: null,
  targets: [],
  availability: [],
  catalog: [],
  sum: { total: '0', status: 'under', diff: '100' },
};

/** The strategy's targets and availability, read at start and again on every change. */
export function useRebalancingStrategy() {
  const version = useDbVersion();
  const [bundle, setBundle] = useState<StrategyBundle>(EMPTY_BUNDLE);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    openDatabase()
      .then(api.readStrategy)
      .then(
        (next) => {
          if (!live) return;
          setBundle(next);
          setError(null);
          setLoadError(null);
          setLoading(false);
        },
        (e: unknown) => {
          if (!live) return;
          const message = e instanceof Error && e.message ? e.message : api.STRATEGY_ERRORS.FETCH_REBALANCING;
          setError(message);
          setLoadError(message);
          setLoading(false);
        },
      );
    return () => {
      live = false;
    };
  }, [version]);
  const availability = useMemo(() => new Set(bundle.availability), [bundle.availability]);
  const recording = useCallback(
    <A extends unknown[]>(change: (...args: A) => Promise<api.WriteResult>) =>
      async (...args: A) => {
        const result = await change(...args);
        if (!result.success) setError(result.error);
        return result;
      },
    [],
  );
  return {
    strategy: bundle.strategy,
    targets: bundle.targets,
    availability,
    catalog: bundle.catalog,
    sum: bundle.sum,
    loading,
    error,
    loadError,
    addTarget: recording(api.addTarget),
    // A refused percentage is shown at its own field, not as the card's error.
    setTargetPct: api.setTargetPct,
    moveTarget: recording(api.moveTarget),
    removeTarget: recording(api.removeTarget),
    setAvailable: recording(api.setAvailable),
    copyAvailability: recording(api.copyAvailability),
  };
}

const NO_WEIGHTS: CurrentWeights = { targets: {}, outside: [], outsideTotal: null, held: [] };

type Rates = Record<string, Record<string, string | null>>;

/** The calculated plan kept until the form changes; stale once the data under it changes. */
interface KeptResult {
  output: Extract<RebalancingOutput, { status: 'ok' }>;
  fingerprint: string;
  pricesAsOf: number | null;
}

/**
 * The session: the core builds the engine's input from the database and the form and runs the engine
 * on every change, so blockers and warnings show at once; "Oblicz" keeps the plan. `dataLoading` is
 * true while the page still reads the strategy, the accounts or the limits the session stands on.
 */
export function useRebalancingSession(dataLoading = false) {
  const version = useDbVersion();
  const [form, setForm] = useState<SessionForm>(api.SESSION_FORM_DEFAULTS);
  const [answer, setAnswer] = useState<RebalancingSessionAnswer | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [kept, setKept] = useState<KeptResult | null>(null);
  const [rates, setRates] = useState<Rates>({});
  const asked = useRef(new Set<string>());
  const [pendingRates, setPendingRates] = useState(0);
  const fetchedPrices = useRef(new Set<string>());
  const [pendingPrices, setPendingPrices] = useState(0);
  const [refreshed, setRefreshed] = useState(0);
  const [prices, setPrices] = useState<api.PriceAnswers | null>(null);

  // The latest prices, asked for as the net worth asks, again whenever the data changes (not on every
  // keystroke of the form).
  useEffect(() => {
    let live = true;
    openDatabase()
      .then(api.collectSessionPrices)
      .then(
        (next) => {
          if (live) setPrices(next);
        },
        (e: unknown) => {
          if (!live) return;
          console.error('Session prices failed:', e);
          setPrices({});
        },
      );
    return () => {
      live = false;
    };
  }, [version, refreshed]);

  useEffect(() => {
    if (prices === null) return;
    let live = true;
    openDatabase()
      .then(() => api.computeSession(form, rates, prices))
      .then(
        (next) => {
          if (!live) return;
          setAnswer(next);
          setFailure(null);
        },
        (e: unknown) => {
          if (live) setFailure(e instanceof Error ? e.message : String(e));
        },
      );
    return () => {
      live = false;
    };
  }, [form, rates, prices]);

  // Targets without a price, or priced from an older day, are fetched once per visit, one at a time;
  // a failure leaves them as they are (a missing price then offers an override).
  const unpriced = answer?.unpriced;
  const outdated = answer?.outdated;
  useEffect(() => {
    const wanted = [...(unpriced ?? []), ...(outdated ?? [])].filter((t) => !fetchedPrices.current.has(t));
    if (wanted.length === 0) return;
    for (const t of wanted) fetchedPrices.current.add(t);
    setPendingPrices((n) => n + wanted.length);
    void (async () => {
      for (const ticker of wanted) {
        try {
          await getMarketDataService().getLatestPrice(ticker);
        } catch {
          // ignored: the ticker stays unpriced or outdated
        }
        setPendingPrices((n) => n - 1);
        setRefreshed((r) => r + 1);
      }
    })();
  }, [unpriced, outdated]);

  // The rates of the day before that the tax estimate needs, each looked up once per visit.
  const fxPairs = answer?.fxPairs;
  useEffect(() => {
    if (!fxPairs) return;
    const missing = fxPairs.filter((pair) => !asked.current.has(pair));
    if (missing.length === 0) return;
    let live = true;
    // Rates that arrive within one turn (those already stored answer at once) reach the session
    // together: each change of `rates` recomputes the whole session, which a long history makes slow.
    let arrived: [string, string, string | null][] = [];
    const flush = () => {
      const batch = arrived;
      arrived = [];
      setRates((r) => {
        const next: Rates = { ...r };
        const copied = new Set<string>();
        for (const [currency, date, rate] of batch) {
          if (!copied.has(currency)) next[currency] = { ...(next[currency] ?? {}) };
          copied.add(currency);
          next[currency]![date] = rate;
        }
        return next;
      });
      setPendingRates((n) => n - batch.length);
    };
    void (async () => {
      setPendingRates((n) => n + missing.length);
      for (const [i, pair] of missing.entries()) {
        // Every arriving rate recomputes the session, whose new pairs restart this look-up: the pairs
        // not yet asked are left to it and no longer count as pending here, or loading never ends.
        if (!live) {
          setPendingRates((n) => n - (missing.length - i));
          break;
        }
        asked.current.add(pair);
        const [currency, date] = api.splitKey(pair);
        let rate: string | null = null;
        try {
          rate = (await fxQuoteAt(currency, addDays(date, -1))).rate;
        } catch (e) {
          console.warn(`T-1 lookup failed for ${pair}:`, e);
        }
        if (arrived.length === 0) setTimeout(flush, 0);
        arrived.push([currency, date, rate]);
      }
    })();
    return () => {
      live = false;
    };
  }, [fxPairs]);

  const change = useCallback((next: Partial<SessionForm>) => {
    setForm((f) => ({ ...f, ...next }));
    setKept(null);
  }, []);
  const setDoplata = useCallback((doplata: string) => change({ doplata }), [change]);
  const setTolerance = useCallback(
    (next: { preset?: TolerancePreset; threshold?: string; minTrade?: string }) => {
      const patch: Partial<SessionForm> = { ...next };
      if (next.preset && next.threshold === undefined) patch.threshold = api.PRESET_THRESHOLDS[next.preset];
      change(patch);
    },
    [change],
  );
  const setOverride = useCallback(
    (kind: 'priceOverrides' | 'avgPriceOverrides', key: string, text: string | null) =>
    {
      setKept(null);
      setForm((f) => {
        const map = { ...f[kind] };
        if (text === null) delete map[key];
        else map[key] = text;
        return { ...f, [kind]: map };
      });
    },
    [],
  );

  const loading =
    dataLoading || (answer === null && failure === null) || pendingRates > 0 || pendingPrices > 0;
  const blockers = useMemo(
    () => [
      ...(failure && !answer ? [{ code: 'VALUATION_FAILED' }] : []),
      ...(answer?.preview.blockers ?? []),
    ],
    [answer, failure],
  );
  const calculate = useCallback(() => {
    if (loading || !answer || blockers.length > 0 || answer.output.status !== 'ok') return;
    setKept({ output: answer.output, fingerprint: answer.fingerprint, pricesAsOf: answer.pricesAsOf });
  }, [answer, blockers.length, loading]);

  return {
    form,
    setDoplata,
    setTolerance,
    setPriceOverride: (ticker: string, text: string | null) => setOverride('priceOverrides', ticker, text),
    setAvgPriceOverride: (key: string, text: string | null) => setOverride('avgPriceOverrides', key, text),
    preview: { blockers, warnings: answer?.preview.warnings ?? [] },
    result: kept ? { output: kept.output, pricesAsOf: kept.pricesAsOf } : null,
    stale: kept !== null && answer !== null && answer.fingerprint !== kept.fingerprint,
    calculate,
    loading,
    accounts: answer?.accounts ?? [],
    overrideRows: answer?.overrideRows ?? { price: [], avgPrice: [] },
    overrideOptions: answer?.overrideOptions ?? { price: [], avgPrice: [] },
    weights: answer?.weights ?? NO_WEIGHTS,
  };
}
