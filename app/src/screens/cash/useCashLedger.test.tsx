// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

// The core's ledger as plain data; every load answers new objects, as the core's JSON does.
const core = vi.hoisted(() => ({ rows: [] as { id: string; balance: string; notes: string | null }[], changes: new EventTarget() }));
vi.mock('../../lib/db', () => ({ getDatabaseReadyPromise: () => Promise.resolve() }));
vi.mock('../../lib/db/changes', () => ({
  onDbUpdated: (listener: () => void) => {
    core.changes.addEventListener('db-updated', listener);
    return () => core.changes.removeEventListener('db-updated', listener);
  },
}));
vi.mock('../../lib/cash/cash', () => ({
  checkNegativeBalance: () => null,
  buildCashLedgerRows: () =>
    core.rows.map(({ id, balance, notes }) => ({
      tx: { id, accountId: 'a', type: 'DEPOSIT', date: 0, notes },
      account: { id: 'a', name: 'Konto' },
      kind: 'DEPOSIT',
      delta: { amount: '10', currency: 'PLN' },
      leftOut: false,
      balanceAfter: { amount: balance, currency: 'PLN' },
      assetName: null,
      fee: null,
      editable: true,
      deletable: true,
    })),
}));

const { useCashLedger } = await import('./useCashLedger');

afterEach(cleanup);

it('keeps the shown object of every row a reload did not change, so a long ledger is not drawn again whole', async () => {
  core.rows = [
    { id: 'newest', balance: '30', notes: null },
    { id: 'middle', balance: '20', notes: 'x' },
    { id: 'kept', balance: '10', notes: null },
    { id: 'oldest', balance: '0', notes: null },
  ];
  const { result } = renderHook(() => useCashLedger(null));
  await waitFor(() => expect(result.current.rows).toHaveLength(4));
  const [newest, middle, kept] = result.current.rows;

  // The oldest movement deleted: the balances after it fall; one note edited meanwhile.
  core.rows = [
    { id: 'newest', balance: '40', notes: null },
    { id: 'middle', balance: '20', notes: 'y' },
    { id: 'kept', balance: '10', notes: null },
  ];
  act(() => void core.changes.dispatchEvent(new Event('db-updated')));
  await waitFor(() => expect(result.current.rows).toHaveLength(3));
  const after = result.current.rows;
  expect(after[2]).toBe(kept);
  expect(after[0]).not.toBe(newest);
  expect(after[0]!.balanceAfter.amount).toBe('40');
  expect(after[1]).not.toBe(middle);
  expect(after[1]!.tx.notes).toBe('y');
});
