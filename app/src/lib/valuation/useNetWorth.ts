import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { firstScreenShown, nextFramePainted } from '../../boot/startupMarks';
import {
  dbEvents,
  initializeDatabase,
  isDatabaseInitialized,
  isDatabaseInitializing,
  marketCache,
  getRelataDb,
  todayLocal,
} from '../db';
import { onOtherWindowChange } from '../db/service';
import { getNbpRateClient } from '../nbp/nbp';
import { loadPriceSources, sourcesDueNow } from '../prices/priceRouting';
import { UI_TEXTS } from '../../ui/texts';
import { calculateNetWorth, type MoneyJson, type NetWorthBreakdown } from './netWorth';
import { NetWorthEngine } from './netWorthEngine';
import {
  isCurrent,
  netWorthGeneration,
  nextNetWorthStart,
  noteDataChanged,
  expectNetWorthShown,
  runningNetWorth,
  storedNetWorth,
  storeNetWorth,
  trackNetWorth,
  type PriceSourceName,
  type StoredNetWorth,
  type StoredRateRow,
} from './netWorthStore';

export type { PriceSourceName };

/** Refresh period while the page is visible. */
export const NETWORTH_POLL_MS = 30_000;
/** Age after which a stored exchange rate counts as stale (48 hours). */
export const NETWORTH_STALE_FX_MS = 172_800_000;
/** The wait after the last change announcement before a computation. */
export const NETWORTH_DEBOUNCE_MS = 500;
/** The step of the wait while the database is opening. */
export const NETWORTH_DB_WAIT_MS = 100;

const ERRORS = UI_TEXTS.PL.ERRORS;
const ZERO_PLN: MoneyJson = Object.freeze({ amount: '0', currency: 'PLN' });

export interface RefreshOptions {
  force?: boolean;
}

interface Pending {
  promise: Promise<void>;
  resolve: () => void;
  force: boolean;
}

/**
 * Never two computations at once and at most one waiting: a request made while one runs joins the
 * waiting one (a forced request makes it forced) and settles when a computation that began after
 * it has ended. A computation's rejection is logged and never stops the ones queued behind it.
 */
export class CoalescingRunner {
  #running = false;
  #pending: Pending | null = null;
  readonly #compute: (force: boolean) => Promise<void>;

  constructor(compute: (force: boolean) => Promise<void>) {
    this.#compute = compute;
  }

  get running(): boolean {
    return this.#running;
  }

  request(force = false): Promise<void> {
    if (this.#running) {
      if (this.#pending) {
        this.#pending.force ||= force;
        return this.#pending.promise;
      }
      let resolve!: () => void;
      const promise = new Promise<void>((r) => (resolve = r));
      this.#pending = { promise, resolve, force };
      return promise;
    }
    this.#running = true;
    return this.#loop(force);
  }

  async #loop(force: boolean): Promise<void> {
    await this.#runOne(force);
    // What was asked meanwhile runs after the first settles; its caller waits on its own promise.
    void this.#drain();
  }

  async #drain(): Promise<void> {
    for (let next = this.#pending; next; next = this.#pending) {
      this.#pending = null;
      await this.#runOne(next.force);
      next.resolve();
    }
    this.#running = false;
  }

  async #runOne(force: boolean): Promise<void> {
    try {
      await this.#compute(force);
    } catch (error) {
      console.error('[NETWORTH] Unexpected fetch failure:', error);
    }
  }
}

// A stale currency is asked for once at a time across the page: repeated computations while a
// request is under way do not start another.
const ratesRequested = new Set<string>();

function requestFreshRate(currency: string): void {
  if (ratesRequested.has(currency)) return;
  ratesRequested.add(currency);
  void getNbpRateClient()
    .fetchMidRate(currency)
    .catch(() => {
      // A failed request is retried by a later computation; the old rate stays in use meanwhile.
    })
    .finally(() => ratesRequested.delete(currency));
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function ensureDatabase(): Promise<void> {
  if (isDatabaseInitializing()) {
    console.log('[NETWORTH] Database is currently initializing, waiting...');
    while (isDatabaseInitializing()) await wait(NETWORTH_DB_WAIT_MS);
  }
  if (!isDatabaseInitialized()) {
    console.log('[NETWORTH] Database not initialized, initializing...');
    await initializeDatabase();
  }
}

/** The stored PLN rates (`<CCY>PLN=X` rows of the market cache). */
function readRates(): StoredRateRow[] {
  const rows: StoredRateRow[] = [];
  for (const row of getRelataDb().select(marketCache))
    if (row.ticker.endsWith('PLN=X')) rows.push({ ticker: row.ticker, price: row.price, timestamp: row.timestamp });
  return rows;
}

/** Loads PLN rates into the engine: the stored ones now, or those a shared result was computed at. */
function loadRates(engine: NetWorthEngine, rows: readonly StoredRateRow[] = readRates()): readonly StoredRateRow[] {
  engine.clearRates();
  for (const row of rows) engine.setExchangeRate(row.ticker.slice(0, -'PLN=X'.length), row.price, row.timestamp);
  return rows;
}

let calculate: typeof calculateNetWorth = calculateNetWorth;

/** Replaces the computation (tests count and hold computations with it); null restores it. */
export function setNetWorthCalculator(replacement: typeof calculateNetWorth | null): void {
  calculate = replacement ?? calculateNetWorth;
}

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error ? error.message : fallback;

export interface NetWorthState {
  totalNetWorth: MoneyJson;
  totalAssets: MoneyJson;
  totalLiabilities: MoneyJson;
  totalCash: MoneyJson;
  breakdown: NetWorthBreakdown | null;
  loading: boolean;
  error: string | null;
  refresh: (options?: RefreshOptions) => Promise<void>;
  engine: NetWorthEngine;
  selectedSubPortfolioId: string | undefined;
  staleCurrencies: ReadonlySet<string>;
  priceSources: PriceSourceName[];
}

const NO_CURRENCIES: ReadonlySet<string> = new Set();

/** The stored result of the scope when the database is open, read without failing. */
function storedFor(id: string | undefined): StoredNetWorth | null {
  try {
    return isDatabaseInitialized() ? storedNetWorth(id) : null;
  } catch {
    return null;
  }
}

/**
 * The valued portfolio (or one sub-portfolio) and its freshness: computed on mount and on a change of
 * sub-portfolio, 500 ms after the last change announcement, every 30 s while the page is visible and
 * when it becomes visible again. Old exchange rates are refreshed from NBP in the background.
 *
 * The latest result of each scope is shared across mounts: a screen shows it at once and computes
 * again only when the data changed since or the result is older than the poll period; a mount while
 * another screen's computation of the same scope and data is under way waits for that one.
 */
export function useNetWorth(subPortfolioId?: string): NetWorthState {
  const [initial] = useState(() => storedFor(subPortfolioId));
  const [breakdown, setBreakdown] = useState<NetWorthBreakdown | null>(initial?.breakdown ?? null);
  const [loading, setLoading] = useState(initial === null);
  const [error, setError] = useState<string | null>(null);
  const [staleCurrencies, setStaleCurrencies] = useState<ReadonlySet<string>>(initial?.staleCurrencies ?? NO_CURRENCIES);
  const [priceSources, setPriceSources] = useState<PriceSourceName[]>(initial?.priceSources ?? []);
  const [engine] = useState(() => {
    const created = new NetWorthEngine('PLN');
    if (initial) loadRates(created, initial.rates);
    return created;
  });

  const idRef = useRef(subPortfolioId);
  const shownFor = useRef<{ id: string | undefined } | null>(initial ? { id: subPortfolioId } : null);
  const mounted = useRef(true);
  // Set only while the mount (or a change of scope) asks: such a computation may wait for one of the
  // same scope and data another screen has under way. A caller's refresh never does.
  const mayJoin = useRef(false);
  const runnerRef = useRef<CoalescingRunner | null>(null);
  // Told once the result just set is painted (see `expectNetWorthShown`): the commit bumps `committed`.
  const awaitingPaint = useRef<(() => void) | null>(null);
  const [committed, setCommitted] = useState(0);
  useLayoutEffect(() => {
    const painted = awaitingPaint.current;
    awaitingPaint.current = null;
    if (painted) void nextFramePainted().then(painted);
  }, [committed]);
  useEffect(
    () => () => {
      awaitingPaint.current?.();
      awaitingPaint.current = null;
    },
    [],
  );

  const compute = useCallback(
    async (force: boolean) => {
      const id = idRef.current;
      const current = () => mounted.current && idRef.current === id;
      const join = mayJoin.current && !force;
      mayJoin.current = false;
      let shown: (() => void) | null = null;
      try {
        if (shownFor.current === null || shownFor.current.id !== id) setLoading(true);
        setError(null);
        await ensureDatabase();
        // The page's first screen is painted (with a placeholder here) before the computation runs.
        await firstScreenShown();
        if (current()) shown = expectNetWorthShown(id);
        const now = Date.now();
        const priceOptions = force ? { forceSources: sourcesDueNow(loadPriceSources(), now) } : undefined;
        const generation = netWorthGeneration();
        const started = nextNetWorthStart();
        let result: NetWorthBreakdown;
        try {
          const under = join ? runningNetWorth(id) : null;
          result = await (under?.promise ??
            trackNetWorth(
              id,
              generation,
              calculate({ subPortfolioId: id ?? null, today: todayLocal(now), now, priceOptions }),
            ));
          // The rates the rows convert with are read now, as the core has just read them for the totals:
          // read before the prices were gathered, a rate that landed meanwhile (NBP answers while a price
          // source is still asked) would put the rows at the old rate beside totals at the new one.
          const rates = loadRates(engine);
          if (under) {
            // The data changed since that computation began: show it now, compute again after it.
            if (under.generation !== netWorthGeneration()) void runnerRef.current?.request(false);
          } else if (result.validation.isValid) {
            storeNetWorth(id, {
              breakdown: result,
              staleCurrencies: new Set(result.staleCurrencies),
              priceSources: loadPriceSources().map((s) => ({ id: s.id, name: s.name })),
              computedAt: now,
              started,
              generation,
              database: getRelataDb(),
              rates,
            });
          }
        } catch (engineError) {
          if (!current()) return;
          console.error('Engine calculation failed:', engineError);
          setError(ERRORS.ENGINE_FAILED + (engineError instanceof Error ? engineError.message : ERRORS.UNKNOWN));
          setBreakdown(null);
          return;
        }
        if (!current()) return;
        try {
          if (!result.validation.isValid) {
            console.error('Net worth calculation validation failed:', result.validation.errors);
            setError(ERRORS.VALIDATION_FAILED + result.validation.errors.join(', '));
            setBreakdown(result);
            return;
          }
        } catch (validationError) {
          console.warn('Validation failed, continuing with data:', validationError);
        }
        // The core names the currencies whose stored rate is missing or older than 48 hours.
        const stale = new Set(result.staleCurrencies);
        setStaleCurrencies((old) => (sameSet(old, stale) ? old : stale));
        for (const currency of stale) requestFreshRate(currency);
        const sources = storedFor(id)?.priceSources ?? loadPriceSources().map((s) => ({ id: s.id, name: s.name }));
        setPriceSources((old) => (JSON.stringify(old) === JSON.stringify(sources) ? old : sources));
        shownFor.current = { id };
        setBreakdown(result);
        setError(null);
      } catch (failure) {
        if (!current()) return;
        console.error('Failed to calculate net worth:', failure);
        setError(messageOf(failure, ERRORS.CALC_NET_WORTH));
        setBreakdown(null);
      } finally {
        if (current()) setLoading(false);
        if (shown && current()) {
          awaitingPaint.current?.();
          awaitingPaint.current = shown;
          setCommitted((n) => n + 1);
        } else shown?.();
      }
    },
    [engine],
  );

  const refresh = useCallback(
    (options: RefreshOptions = {}) => {
      runnerRef.current ??= new CoalescingRunner(compute);
      const runner = runnerRef.current;
      if (runner.running && (shownFor.current === null || shownFor.current.id !== idRef.current)) setLoading(true);
      return runner.request(options.force === true);
    },
    [compute],
  );

  // A change of sub-portfolio shows the spinner again until its own result is in, unless a result of
  // that scope is stored: it shows at once. A stored result of the current data younger than the poll
  // period needs no computation.
  useEffect(() => {
    idRef.current = subPortfolioId;
    const stored = storedFor(subPortfolioId);
    if (shownFor.current && shownFor.current.id !== subPortfolioId) {
      shownFor.current = null;
      if (stored) {
        // Shown from the store (see below) until this hook's own result of the scope is in.
        shownFor.current = { id: subPortfolioId };
        loadRates(engine, stored.rates);
      }
    }
    if (stored && shownFor.current?.id === subPortfolioId && isCurrent(stored, NETWORTH_POLL_MS, Date.now())) return;
    mayJoin.current = true;
    void refresh();
    mayJoin.current = false;
  }, [subPortfolioId, refresh, engine]);

  useEffect(() => {
    mounted.current = true;
    if (!isDatabaseInitialized()) {
      return () => {
        mounted.current = false;
      };
    }
    let debounce: ReturnType<typeof setTimeout> | null = null;
    const onChange = () => {
      console.log('[NETWORTH] Database update detected, debouncing refresh...');
      if (debounce) clearTimeout(debounce);
      debounce = setTimeout(() => {
        debounce = null;
        void refresh();
      }, NETWORTH_DEBOUNCE_MS);
    };
    const onOtherWindow = () => {
      noteDataChanged();
      onChange();
    };
    const visible = () => typeof document === 'undefined' || !document.hidden;
    const poll = setInterval(() => {
      if (visible()) void refresh();
    }, NETWORTH_POLL_MS);
    const onVisibility = () => {
      if (visible()) void refresh();
    };
    dbEvents.addEventListener('db-updated', onChange);
    const offOthers = onOtherWindowChange(onOtherWindow);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      mounted.current = false;
      if (debounce) clearTimeout(debounce);
      clearInterval(poll);
      dbEvents.removeEventListener('db-updated', onChange);
      offOthers();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [refresh]);

  // A breakdown of another sub-portfolio than the one now selected is never shown; right after a
  // switch, the stored result of the new one stands in until this hook's own arrives.
  const own = breakdown && breakdown.subPortfolioId === (subPortfolioId ?? null) ? breakdown : null;
  const stored = own || error ? null : storedFor(subPortfolioId);
  const shown = own ?? stored?.breakdown ?? null;
  return {
    totalNetWorth: shown?.totalNetWorth ?? ZERO_PLN,
    totalAssets: shown?.totalAssets ?? ZERO_PLN,
    totalLiabilities: shown?.totalLiabilities ?? ZERO_PLN,
    totalCash: shown?.totalCash ?? ZERO_PLN,
    breakdown: shown,
    loading: stored ? false : loading,
    error,
    refresh,
    engine,
    selectedSubPortfolioId: subPortfolioId,
    staleCurrencies: stored ? stored.staleCurrencies : staleCurrencies,
    priceSources: stored ? stored.priceSources : priceSources,
  };
}

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const item of a) if (!b.has(item)) return false;
  return true;
}
