import { useCallback, useEffect, useMemo, useState, useTransition } from 'react';
import { useSearchParams } from 'react-router';
import type { AccountRecord, SubPortfolioRecord } from '../db/schema';
import { getDatabaseReadyPromise, isDatabaseInitialized } from '../db';
import { useDbVersion } from '../db/changes';
import { availableAccountCash } from '../funding/funding';
import type { MoneyJson } from '../valuation/netWorth';
import { afterNetWorthShown } from '../valuation/netWorthStore';
import * as accounts from './accounts';

/**
 * Reads after the database is open and again on every change; a failed read keeps the old value. With
 * `afterHeadline` a read waits until the page's headline figure is painted (`afterNetWorthShown`).
 */
function useDbRead<T>(read: () => T, initial: T, failure: string, afterHeadline = false) {
  const version = useDbVersion();
  const [reload, setReload] = useState(0);
  const [value, setValue] = useState<T>(initial);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getDatabaseReadyPromise()
      .then(() => (afterHeadline ? afterNetWorthShown() : undefined))
      .then(() => {
        // A read superseded while it waited (a newer change, the screen gone) is not made at all.
        if (!live) return;
        const next = read();
        setValue(next);
        setError(null);
        setLoading(false);
      })
      .catch((e: unknown) => {
        if (!live) return;
        setError(e instanceof Error && e.message ? e.message : failure);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [read, failure, version, reload, afterHeadline]);
  const refetch = useCallback(() => setReload((r) => r + 1), []);
  return { value, loading, error, setError, refetch };
}

/** Runs a write and keeps its failure text as the hook's error (the general account's refusal excepted). */
function recording<A extends unknown[], R extends { success: true } | { success: false; error: string }>(
  write: (...args: A) => Promise<R>,
  setError: (error: string | null) => void,
) {
  return async (...args: A): Promise<R> => {
    const result = await write(...args);
    if (!result.success && !accounts.isGeneralAccountRefusal(result.error)) setError(result.error);
    return result;
  };
}

/** With `afterHeadline`, for a screen that shows the accounts only below its headline figure. */
export function useAccounts({ afterHeadline = false }: { afterHeadline?: boolean } = {}) {
  const { value, loading, error, setError, refetch } = useDbRead<AccountRecord[]>(
    accounts.listAccounts,
    NO_ACCOUNTS,
    'Nie udało się wczytać kont',
    afterHeadline,
  );
  return {
    accounts: value,
    loading,
    error,
    refetch,
    addAccount: recording(accounts.addAccount, setError),
    updateAccount: recording(accounts.updateAccount, setError),
    updateAccountSubPortfolio: recording(accounts.updateAccountSubPortfolio, setError),
    deleteAccount: recording(accounts.deleteAccount, setError),
  };
}

export function useSubPortfolios() {
  const { value, loading, error, setError, refetch } = useDbRead<SubPortfolioRecord[]>(
    accounts.listSubPortfolios,
    NO_SUB_PORTFOLIOS,
    'Nie udało się wczytać sub-portfeli',
  );
  return {
    subPortfolios: value,
    loading,
    error,
    refetch,
    addSubPortfolio: recording(accounts.addSubPortfolio, setError),
    updateSubPortfolio: recording(accounts.updateSubPortfolio, setError),
    deleteSubPortfolio: recording(accounts.deleteSubPortfolio, setError),
  };
}

const NO_ACCOUNTS: AccountRecord[] = [];
const NO_SUB_PORTFOLIOS: SubPortfolioRecord[] = [];
const NO_LIMITS = { statuses: [] as accounts.RetirementLimitStatus[], limits: [] as accounts.RetirementLimit[] };
const readLimits = () => ({
  statuses: accounts.computeRetirementLimitStatuses(),
  limits: accounts.readRetirementLimits(),
});

export function useRetirementLimits() {
  // Below the headline figures wherever they are shown: read once the net worth is on the glass.
  const { value, loading, error } = useDbRead(readLimits, NO_LIMITS, 'Nie udało się wczytać limitów IKE/IKZE', true);
  return { statuses: value.statuses, limits: value.limits, loading, loadError: error };
}

/** The account's cash on the purchase day; null while unknown or when the lookup fails. */
export function useAvailableCash(accountId: string, date: number, excludeBuyId?: string | null): MoneyJson | null {
  const version = useDbVersion();
  return useMemo(() => {
    void version;
    if (!accountId || !Number.isFinite(date) || !isDatabaseInitialized()) return null;
    try {
      return availableAccountCash(accountId, date, excludeBuyId);
    } catch (error) {
      console.error('Available cash lookup failed:', error);
      return null;
    }
  }, [accountId, date, excludeBuyId, version]);
}

/** The sub-portfolio selected in the address (`?portfolio=`); a stale id is dropped once the list is read. */
export function useSelectedSubPortfolio() {
  const [params, setParams] = useSearchParams();
  const { subPortfolios, loading } = useSubPortfolios();
  const [isPending, startTransition] = useTransition();
  const requested = params.get('portfolio');
  const known = requested !== null && subPortfolios.some((s) => s.id === requested);
  useEffect(() => {
    if (requested !== null && subPortfolios.length > 0 && !known) {
      setParams(
        (old) => {
          const next = new URLSearchParams(old);
          next.delete('portfolio');
          return next;
        },
        { replace: true },
      );
    }
  }, [requested, known, subPortfolios.length, setParams]);
  const select = useCallback(
    (id: string | null) =>
      startTransition(() =>
        setParams(
          (old) => {
            const next = new URLSearchParams(old);
            if (id === null) next.delete('portfolio');
            else next.set('portfolio', id);
            return next;
          },
          { replace: true },
        ),
      ),
    [setParams],
  );
  return { selectedId: known ? requested : null, select, isPending, subPortfolios, loading };
}
