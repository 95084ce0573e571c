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
          if (live) setState({ accountId, rows: next, error: null });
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
