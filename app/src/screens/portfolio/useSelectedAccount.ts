import { useCallback, useEffect, useMemo } from 'react';
import { useSearchParams } from 'react-router';
import { useAccounts } from '../../lib/accounts/hooks';

/**
 * The account chosen by the address's `account` parameter. Liability accounts are no choice; an id
 * that names no candidate is dropped from the address once the accounts have loaded.
 */
export function useSelectedAccount() {
  const [params, setParams] = useSearchParams();
  const { accounts: all, loading, error } = useAccounts();
  const accounts = useMemo(() => all.filter((a) => a.type !== 'LIABILITY'), [all]);
  const param = params.get('account');
  const known = param !== null && accounts.some((a) => a.id === param);
  const selectedId = known ? param : null;
  const pending = loading && param !== null;

  useEffect(() => {
    if (loading || error || param === null || known) return;
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        next.delete('account');
        return next;
      },
      { replace: true },
    );
  }, [loading, error, param, known, setParams]);

  const select = useCallback(
    (id: string | null) =>
      setParams(
        (prev) => {
          const next = new URLSearchParams(prev);
          if (id) next.set('account', id);
          else next.delete('account');
          return next;
        },
        { replace: true },
      ),
    [setParams],
  );

  return { selectedId, select, accounts, loading, pending };
}
