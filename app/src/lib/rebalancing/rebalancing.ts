import { CoreError } from '../../core/client';
import { getRelataDb, localOffsetMinutes, relataMutate, todayLocal } from '../db';
import { ensureStoredBondData } from '../bonds/storedBondData';
import { localOffsetChanges, MS_PER_DAY, type OffsetChange } from '../dates/dates';
import { getMarketDataService } from '../market/marketData';
import { collectLatestPrices } from '../valuation/netWorth';
import { UI_TEXTS } from '../../ui/texts';
import type { DecimalFieldName, RebalancingSessionAnswer, SessionForm, StrategyBundle } from './ops';

/*
 * The rebalancing strategy and session over the core. Writes answer {success: true} or
 * {success: false, error} instead of throwing to the screen.
 */

export type WriteResult = { success: true } | { success: false; error: string };

/** The texts a failed change falls back to when the failure has no message. */
export const STRATEGY_ERRORS = UI_TEXTS.PL.ERRORS;

export const SESSION_FORM_DEFAULTS: SessionForm = {
  doplata: '',
  preset: 'ABSOLUTE_PP',
  threshold: '5',
  minTrade: '500',
  priceOverrides: {},
  avgPriceOverrides: {},
};

export const PRESET_THRESHOLDS = { ABSOLUTE_PP: '5', RELATIVE: '25', PLN_ONLY: '1000' } as const;

/** The investment accounts a session may trade on. */
export const REBALANCING_ACCOUNT_TYPES: readonly string[] = ['OKI', 'IKE', 'IKZE', 'REGULAR'];
export const isRebalancingAccount = (account: { type: string }) => REBALANCING_ACCOUNT_TYPES.includes(account.type);

export function availabilityKey(accountId: string, ticker: string): string {
  return `${accountId}|${ticker}`;
}

/** The account id and the ticker of an availability key (or of a currency-and-date pair). */
export function splitKey(key: string): [string, string] {
  const at = key.indexOf('|');
  return at < 0 ? [key, ''] : [key.slice(0, at), key.slice(at + 1)];
}

export const readStrategy = (): StrategyBundle => getRelataDb().call('rebalancing.strategy');

/** The field rules of the rebalancing screens: the normalised text or the rule's message. */
export function checkField(field: DecimalFieldName, text: string): { value: string } | { message: string } {
  return getRelataDb().call('rebalancing.checkField', { field, text });
}

async function write(run: () => Promise<unknown>, fallback: string): Promise<WriteResult> {
  try {
    await run();
    return { success: true };
  } catch (error) {
    const message = error instanceof CoreError || error instanceof Error ? error.message : '';
    return { success: false, error: message || fallback };
  }
}

export const addTarget = (ticker: string, now = Date.now()) =>
  write(() => relataMutate((db) => db.call('rebalancing.addTarget', { ticker, now })), STRATEGY_ERRORS.ADD_TARGET);

export const setTargetPct = (ticker: string, pct: string, now = Date.now()) =>
  write(
    () => relataMutate((db) => db.call('rebalancing.setTargetPct', { ticker, pct, now })),
    STRATEGY_ERRORS.SET_TARGET,
  );

export const moveTarget = (ticker: string, direction: 'up' | 'down', now = Date.now()) =>
  write(
    () => relataMutate((db) => db.call('rebalancing.moveTarget', { ticker, direction, now })),
    STRATEGY_ERRORS.MOVE_TARGET,
  );

export const removeTarget = (ticker: string) =>
  write(() => relataMutate((db) => db.call('rebalancing.removeTarget', { ticker })), STRATEGY_ERRORS.REMOVE_TARGET);

export const setAvailable = (accountId: string, ticker: string, on: boolean) =>
  write(
    () => relataMutate((db) => db.call('rebalancing.setAvailability', { accountId, ticker, on })),
    STRATEGY_ERRORS.SET_AVAILABILITY,
  );

export const copyAvailability = (fromAccountId: string, toAccountId: string) =>
  write(
    () => relataMutate((db) => db.call('rebalancing.copyAvailability', { fromAccountId, toAccountId })),
    STRATEGY_ERRORS.COPY_AVAILABILITY,
  );

export type PriceAnswers = Awaited<ReturnType<typeof collectLatestPrices>>;

/**
 * The latest prices of the whole portfolio, asked for exactly as the net worth asks for them, so the
 * session values the portfolio as the net worth shows it.
 */
export async function collectSessionPrices(): Promise<PriceAnswers> {
  const needs = getRelataDb().call('valuation.pricesNeeded', { subPortfolioId: null });
  return collectLatestPrices(needs, getMarketDataService());
}

/**
 * The device's offset changes from the first lot until `to`. The session is recomputed on every letter
 * typed into its form and the offsets of twenty years are slow to probe day by day, so the changes up to
 * the last call's `to` are kept and only the time since then is probed again.
 */
let offsetsSeen: { from: number; to: number; changes: OffsetChange[] } | null = null;
function offsetChangesSince(from: number, to: number): OffsetChange[] {
  const seen = offsetsSeen;
  const changes =
    // A device moved to another time zone meanwhile answers another offset at the earlier `to`: all again.
    seen && seen.from === from && to >= seen.to && localOffsetMinutes(seen.to) === seen.changes.at(-1)?.offsetMinutes
      ? // The first change of the later span is the offset in force at the earlier `to`: already listed.
        [...seen.changes, ...localOffsetChanges(seen.to, to, MS_PER_DAY).slice(1)]
      : localOffsetChanges(from, to, MS_PER_DAY);
  offsetsSeen = { from, to, changes };
  return changes;
}

/** The session built by the core from the database and the form, with its plan. */
export function computeSession(
  form: SessionForm,
  fxT1: Record<string, Record<string, string | null>> = {},
  answers: PriceAnswers = {},
  now: number = Date.now(),
): RebalancingSessionAnswer {
  const db = getRelataDb();
  // Each cost lot is dated by the offset of its own instant, from the first lot's on.
  const lotsFrom = db.call('rebalancing.lotsFrom');
  ensureStoredBondData();
  return db.call('rebalancing.session', {
    today: todayLocal(now),
    now,
    localOffsetMinutes: localOffsetMinutes(now),
    localOffsets: lotsFrom === null ? [] : offsetChangesSince(Math.min(lotsFrom, now), now),
    form,
    fxT1,
    answers,
  });
}
