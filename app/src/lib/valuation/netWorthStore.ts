import { firstScreenShown, nextFramePainted } from '../../boot/startupMarks';
import { dbEvents, getRelataDb, isDatabaseInitialized } from '../db';
import { nextTask } from '../platform/nextTask';
import type { NetWorthBreakdown } from './netWorth';

/*
 * The latest net worth of each scope (the whole portfolio or one sub-portfolio), shared by every
 * mount of the net-worth hook: a screen opened right after another shows the figures that screen
 * just computed instead of waiting for a computation of its own. An entry belongs to the open
 * database and to the generation of its data (every change announcement starts a new one), so a
 * screen knows whether it still has to refresh in the background.
 */

export interface PriceSourceName {
  id: string;
  name: string;
}

export interface StoredNetWorth {
  breakdown: NetWorthBreakdown;
  staleCurrencies: ReadonlySet<string>;
  priceSources: PriceSourceName[];
  /** When the computation began, in ms. */
  computedAt: number;
  /** The order in which computations began (`nextNetWorthStart`); the clock may have been set back. */
  started: number;
  /** The data generation the computation began in. */
  generation: number;
  /** The database the computation read. */
  database: object;
  /** The stored PLN rates (`<CCY>PLN=X` rows) the totals were computed at, for a screen that shows them later. */
  rates: readonly StoredRateRow[];
}

export interface StoredRateRow {
  ticker: string;
  price: number;
  timestamp: number;
}

export interface RunningNetWorth {
  generation: number;
  database: object;
  promise: Promise<NetWorthBreakdown>;
}

let generation = 0;
let starts = 0;
let listening = false;
const latest = new Map<string, StoredNetWorth>();
const running = new Map<string, RunningNetWorth>();

const keyOf = (subPortfolioId: string | null | undefined): string => subPortfolioId ?? '';

function bump(): void {
  generation += 1;
}

function listen(): void {
  if (listening) return;
  listening = true;
  dbEvents.addEventListener('db-updated', bump);
}

function openDatabase(): object | null {
  return isDatabaseInitialized() ? getRelataDb() : null;
}

/** The current data generation; a change announced on this page or another tab starts a new one. */
export function netWorthGeneration(): number {
  listen();
  return generation;
}

/** A change announced by another tab (the hooks hear the channel; this module does not hold one open). */
export function noteDataChanged(): void {
  bump();
}

/** The latest stored net worth of the scope in the open database, however old. */
export function storedNetWorth(subPortfolioId: string | null | undefined): StoredNetWorth | null {
  listen();
  const entry = latest.get(keyOf(subPortfolioId));
  const database = openDatabase();
  if (!entry || database === null || entry.database !== database) return null;
  return entry;
}

/** Whether a stored entry can stand for a fresh computation: same data, younger than `maxAgeMs`. */
export function isCurrent(entry: StoredNetWorth, maxAgeMs: number, now: number): boolean {
  return entry.generation === generation && now - entry.computedAt < maxAgeMs && now >= entry.computedAt;
}

/** Numbers a computation as it begins, so that stored results compare by start without the wall clock. */
export function nextNetWorthStart(): number {
  starts += 1;
  return starts;
}

/** Keeps a valid result unless a computation of the scope that began later is already stored. */
export function storeNetWorth(subPortfolioId: string | null | undefined, entry: StoredNetWorth): void {
  const key = keyOf(subPortfolioId);
  const old = latest.get(key);
  if (old && old.database === entry.database && old.started > entry.started) return;
  latest.set(key, entry);
}

/** The computation of the scope under way on the open database, if any, with the generation it began in. */
export function runningNetWorth(subPortfolioId: string | null | undefined): RunningNetWorth | null {
  const entry = running.get(keyOf(subPortfolioId));
  if (!entry || entry.database !== openDatabase()) return null;
  return entry;
}

/** Records a computation as under way, so a screen mounting meanwhile can wait for it. */
export function trackNetWorth(
  subPortfolioId: string | null | undefined,
  startedIn: number,
  promise: Promise<NetWorthBreakdown>,
): Promise<NetWorthBreakdown> {
  const database = openDatabase();
  if (database === null) return promise;
  const key = keyOf(subPortfolioId);
  const entry: RunningNetWorth = { generation: startedIn, database, promise };
  running.set(key, entry);
  const done = () => {
    if (running.get(key) === entry) running.delete(key);
  };
  promise.then(done, done);
  return promise;
}

interface AwaitedPaint {
  database: unknown;
  painted: Promise<void>;
}

// Per scope, the net worth a mounted hook is computing or has computed and not yet had painted.
const awaitingPaint = new Map<string, AwaitedPaint>();

/**
 * A hook begins a computation whose result it will show. Its answer is called once that result (or
 * the error in its place) is on the glass, or once the hook will show nothing of it.
 */
export function expectNetWorthShown(subPortfolioId: string | null | undefined): () => void {
  const key = keyOf(subPortfolioId);
  let settle = () => {};
  const entry: AwaitedPaint = {
    database: openDatabase(),
    painted: new Promise<void>((resolve) => {
      settle = resolve;
    }),
  };
  awaitingPaint.set(key, entry);
  return () => {
    if (awaitingPaint.get(key) === entry) awaitingPaint.delete(key);
    settle();
  };
}

/**
 * Settles once the scope's net worth under way (if one is) has been computed and painted: a screen
 * opening with its headline figure to compute shows that before slower figures. The figure's own
 * render comes after the computation, so a frame painted right after the computation may not hold it.
 * Never fails; a computation that failed is the net-worth hook's to report.
 */
export async function afterRunningNetWorth(subPortfolioId: string | null | undefined): Promise<void> {
  // The net-worth hook of the same screen starts its computation in the same turn.
  await nextTask();
  const under = runningNetWorth(subPortfolioId);
  if (under) await under.promise.catch(() => {});
  const showing = awaitingPaint.get(keyOf(subPortfolioId));
  if (showing && showing.database === openDatabase()) await showing.painted;
  else if (under) await nextFramePainted();
}

/**
 * Settles once the page's first screen is painted and every net worth a mounted hook is computing is
 * on the glass. Figures a screen shows below its headline (the IKE/IKZE limits, the price status) are
 * read after it, so that the headline figure is not held behind them. Never fails.
 */
export async function afterNetWorthShown(): Promise<void> {
  await firstScreenShown();
  // A net-worth hook mounted beside the caller begins its computation within the same turn.
  await nextTask();
  const database = openDatabase();
  const showing = [...awaitingPaint.values()].filter((entry) => entry.database === database);
  await Promise.all(showing.map((entry) => entry.painted));
}
