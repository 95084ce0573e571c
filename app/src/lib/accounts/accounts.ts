import { CoreError } from '../../core/client';
import type { AccountRecord, AccountType, RetirementLimitKind, SubPortfolioRecord } from '../db/schema';
import { getRelataDb, localOffsetMinutes, relataMutate } from '../db';
import type { MoneyJson } from '../valuation/netWorth';

/*
 * Accounts, sub-portfolios and the IKE/IKZE limits over the core. Every write answers a result record
 * instead of throwing to the screen: {success: true} or {success: false, error, fieldErrors?}.
 */

export interface AccountInput {
  name?: string;
  institution?: string;
  type?: AccountType;
  currency?: string;
  subPortfolioId?: string | null;
  ikzeBusiness?: boolean;
  okiLimit?: string | null;
}

export interface LimitInput {
  kind: RetirementLimitKind;
  amount: string;
}

export type Result<T = undefined> =
  | ({ success: true } & (T extends undefined ? object : { data: T }))
  | { success: false; error: string; fieldErrors?: Record<string, string> };

export type ValidationResult =
  | { ok: true; data: AccountInput; limits: LimitInput[] }
  | { ok: false; error: string; fieldErrors: Record<string, string> };

function failure(error: unknown, fallback: string): { success: false; error: string; fieldErrors?: Record<string, string> } {
  if (error instanceof CoreError) {
    // A refusal of a typed value (the general account's name) names its field as a failed check does.
    const named = error.code === 'validation' || (error.code === 'refused' && Object.keys(error.fields ?? {}).length > 0);
    const fieldErrors = named ? (error.fields as Record<string, string>) : undefined;
    return { success: false, error: error.message || fallback, ...(fieldErrors ? { fieldErrors } : {}) };
  }
  return { success: false, error: error instanceof Error && error.message ? error.message : fallback };
}

const stamp = (now: number) => ({ now, localOffsetMinutes: localOffsetMinutes(now) });

export function validateAccountInput(input: AccountInput, limits: LimitInput[] = [], update = false): ValidationResult {
  return getRelataDb().call('accounts.validate', { input, limits, update });
}

export const listAccounts = (): AccountRecord[] => getRelataDb().call('accounts.list');

export async function addAccount(
  input: AccountInput,
  limits: LimitInput[] = [],
  now: number = Date.now(),
): Promise<Result<AccountInput & { id: string }>> {
  try {
    const data = await relataMutate((db) =>
      db.call('accounts.add', { input, limits, ...stamp(now) }),
    );
    return { success: true, data };
  } catch (error) {
    return failure(error, 'Nie udało się dodać konta');
  }
}

export async function updateAccount(
  id: string,
  changes: AccountInput,
  limits: LimitInput[] = [],
  now: number = Date.now(),
): Promise<Result> {
  try {
    await relataMutate((db) => db.call('accounts.update', { id, changes, limits, ...stamp(now) }));
    return { success: true };
  } catch (error) {
    return failure(error, 'Nie udało się zaktualizować konta');
  }
}

export async function updateAccountSubPortfolio(
  id: string,
  subPortfolioId: string | null,
  now: number = Date.now(),
): Promise<Result> {
  try {
    await relataMutate((db) => db.call('accounts.setSubPortfolio', { id, subPortfolioId, now }));
    return { success: true };
  } catch (error) {
    return failure(error, 'Nie udało się zaktualizować sub-portfela konta');
  }
}

/** The general account is refused with its own message and nothing is written. */
export async function deleteAccount(id: string): Promise<Result> {
  try {
    await relataMutate((db) => db.call('accounts.delete', { id }));
    return { success: true };
  } catch (error) {
    return failure(error, 'Nie udało się usunąć konta');
  }
}

/** True for the refusal to delete the general account, which screens do not keep as an error. */
export const isGeneralAccountRefusal = (error: string): boolean =>
  error === 'Nie można usunąć konta „Ogólne” — jest wymagane do działania aplikacji.';

export const okiLimitOf = (account: AccountRecord): MoneyJson | null =>
  getRelataDb().call('accounts.okiLimitOf', { account });

export interface SubPortfolioInput {
  name?: string;
  color?: string;
  description?: string;
}

export const listSubPortfolios = (): SubPortfolioRecord[] =>
  getRelataDb().call('accounts.subPortfolioList');

export async function addSubPortfolio(input: SubPortfolioInput, now: number = Date.now()): Promise<Result<{ id: string }>> {
  try {
    const data = await relataMutate((db) => db.call('accounts.subPortfolioAdd', { input, now }));
    return { success: true, data };
  } catch (error) {
    return failure(error, 'Nie udało się dodać sub-portfela');
  }
}

export async function updateSubPortfolio(id: string, changes: SubPortfolioInput, now: number = Date.now()): Promise<Result> {
  try {
    await relataMutate((db) => db.call('accounts.subPortfolioUpdate', { id, changes, now }));
    return { success: true };
  } catch (error) {
    return failure(error, 'Nie udało się zaktualizować sub-portfela');
  }
}

export async function deleteSubPortfolio(id: string): Promise<Result> {
  try {
    await relataMutate((db) => db.call('accounts.subPortfolioDelete', { id }));
    return { success: true };
  } catch (error) {
    return failure(error, 'Nie udało się usunąć sub-portfela');
  }
}

/**
 * The record (an account, a sub-portfolio) a form's select shows for the id it holds. The id may name
 * one that is gone (deleted in another window, or by an older version that left the reference behind):
 * the select then shows no choice, so the form takes none (or its own default) and saves none, instead
 * of sending the hidden id and having every save refused. While the list loads, every id is kept.
 */
export function listedId(id: string, records: readonly { id: string }[], loading: boolean): string {
  if (id === '' || loading || records.some((r) => r.id === id)) return id;
  return '';
}

export interface RetirementLimit {
  kind: RetirementLimitKind;
  amount: string;
  year: number;
}

export interface RetirementLimitStatus {
  accountId: string;
  kind: RetirementLimitKind;
  year: number;
  limit: MoneyJson | null;
  limitYear: number | null;
  contributed: MoneyJson;
  remaining: MoneyJson | null;
  overBy: MoneyJson | null;
  state: 'ok' | 'exceeded' | 'stale' | 'missing';
  ignoredForeignDeposits: number;
  /** Percent of the limit used (at most 100, one decimal place); null without a current limit. */
  percent: number | null;
}

export const readRetirementLimits = (): RetirementLimit[] => getRelataDb().call('accounts.limits');

export function saveRetirementLimit(kind: RetirementLimitKind, amount: string, year: number, now: number = Date.now()) {
  return relataMutate((db) => db.call('accounts.saveLimit', { kind, amount, year, now }));
}

export const computeRetirementLimitStatuses = (now: number = Date.now()): RetirementLimitStatus[] =>
  getRelataDb().call('accounts.limitStatuses', stamp(now));
