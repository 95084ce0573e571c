import { useCallback, useEffect, useState } from 'react';
import { getDatabaseReadyPromise } from '../../lib/db';
import { onDbUpdated } from '../../lib/db/changes';
import {
  buildCashLedgerRows,
  checkNegativeBalance,
  type CashLedgerRow,
  type NegativeFinding,
  type PendingCashChange,
} from '../../lib/cash/cash';
import { UI_TEXTS } from '../../ui/texts';

const RELOAD_DELAY_MS = 50;
const NO_ROWS: CashLedgerRow[] = [];

/** Two values read from the core's JSON (plain records, arrays, text, numbers) hold the same data. */
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.hasOwn(b, k) && sameData((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/**
 * The reloaded rows, each row that did not change being the object shown before. A change reloads the
 * whole ledger, and the page draws again every row that is a new object: after one deletion among
 * thousands of movements that held the page still for a third of a second, though only the rows after it
 * changed their balance.
 */
export function keepUnchangedRows(previous: readonly CashLedgerRow[], next: CashLedgerRow[]): CashLedgerRow[] {
  if (previous.length === 0) return next;
  const before = new Map(previous.map((row) => [row.tx.id, row]));
  return next.map((row) => {
    const old = before.get(row.tx.id);
    return old !== undefined && sameData(old, row) ? old : row;
  });
}

/** The ledger of one account (or all), reloaded 50 ms after the last change announcement. */
export function useCashLedger(accountId: string | null) {
  const [state, setState] = useState<{ accountId: string | null; rows: CashLedgerRow[]; error: string | null } | null>(null);
  const [version, setVersion] = useState(0);

  useEffect(() => {
    let live = true;
    getDatabaseReadyPromise()
      .then(() => buildCashLedgerRows(accountId))
      .then(
        (next) => {
          if (!live) return;
          setState((prev) => ({ accountId, rows: prev?.accountId === accountId ? keepUnchangedRows(prev.rows, next) : next, error: null }));
        },
        (e: unknown) => {
          if (!live) return;
          console.error('[CASH_LEDGER] Load failed:', e);
          setState({ accountId, rows: [], error: e instanceof Error && e.message ? e.message : UI_TEXTS.PL.CASH_LEDGER.LOAD_ERROR });
        },
      );
    return () => {
      live = false;
    };
  }, [accountId, version]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setVersion((v) => v + 1), RELOAD_DELAY_MS);
    };
    const stopListening = onDbUpdated(schedule);
    return () => {
      clearTimeout(timer);
      stopListening();
    };
  }, []);

  const checkNegative = useCallback((change: PendingCashChange): NegativeFinding | null => {
    try {
      return checkNegativeBalance(change);
    } catch (e) {
      console.warn('[CASH_LEDGER] Negative-balance check failed:', e);
      return null;
    }
  }, []);

  // A change of account shows loading until its own rows land; a late load of another account is dropped.
  const current = state !== null && state.accountId === accountId ? state : null;
  return { rows: current?.rows ?? NO_ROWS, loading: current === null, error: current?.error ?? null, checkNegative };
}
