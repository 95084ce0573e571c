// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

// A long-held account: thousands of movements, and a negative-balance check that reads them all.
const ledger = vi.hoisted(() => {
  const state = { rows: [] as unknown[], checks: 0, deleted: [] as string[], checkNegative: () => null };
  state.checkNegative = () => {
    state.checks += 1;
    return null;
  };
  return state;
});
vi.mock('./useCashLedger', () => ({
  useCashLedger: () => ({ rows: ledger.rows, loading: false, error: null, checkNegative: ledger.checkNegative }),
}));
vi.mock('../portfolio/useSelectedAccount', () => ({
  useSelectedAccount: () => ({ selectedId: null, select: () => {}, accounts: [], pending: false }),
}));
vi.mock('../../lib/cash/cash', () => ({
  deleteCashOperation: async (id: string) => {
    ledger.deleted.push(id);
  },
}));

const { CashLedgerPage } = await import('./CashLedgerPage');
const { FIRST_ROWS } = await import('../../ui/useGrowingCount');

const account = { id: 'a', name: 'Konto', type: 'REGULAR', currency: 'PLN' };
const row = (i: number) => ({
  tx: { id: `t${i}`, date: Date.UTC(2020, 0, 1) + i * 86_400_000, type: i % 2 ? 'DEPOSIT' : 'DIVIDEND', notes: null },
  account,
  kind: i % 2 ? 'DEPOSIT' : 'DIVIDEND',
  delta: { amount: '10', currency: 'PLN' },
  balanceAfter: { amount: String(10 * (i + 1)), currency: 'PLN' },
  assetName: null,
  fee: null,
  editable: i % 2 === 1,
  deletable: i % 2 === 1,
});

beforeEach(() => {
  vi.useFakeTimers();
  ledger.rows = Array.from({ length: 2500 }, (_, i) => row(i));
  ledger.checks = 0;
  ledger.deleted = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const listed = () => screen.queryAllByTestId('cash-ledger-row').length;

it('puts a long ledger in the page in steps, every row in the end, and starts again for another filter', async () => {
  render(
    <MemoryRouter>
      <CashLedgerPage />
    </MemoryRouter>,
  );
  const steps = [listed()];
  while (listed() < 2500 && steps.length < 50) {
    await act(async () => vi.advanceTimersByTime(0));
    steps.push(listed());
  }
  expect({ first: steps[0], last: steps.at(-1), inSteps: steps.length > 2 }).toEqual({ first: FIRST_ROWS, last: 2500, inSteps: true });
  // The newest row first, the oldest last: the order is the ledger's.
  const rows = screen.getAllByTestId('cash-ledger-row');
  expect([rows[0]?.dataset.rowKey, rows.at(-1)?.dataset.rowKey]).toEqual(['t0', 't2499']);

  fireEvent.click(screen.getByRole('checkbox'));
  expect(listed()).toBe(FIRST_ROWS);
  await act(async () => vi.advanceTimersByTime(0));
  await act(async () => vi.advanceTimersByTime(0));
  await act(async () => vi.advanceTimersByTime(0));
  expect(listed()).toBe(1250);
});

it('checks the balance once for a deletion, however often the page redraws while it runs', async () => {
  ledger.rows = ledger.rows.slice(0, 20);
  render(
    <MemoryRouter>
      <CashLedgerPage />
    </MemoryRouter>,
  );
  fireEvent.click(screen.getAllByRole('button', { name: 'Usuń' })[0] as HTMLElement);
  await act(async () => {
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Usuń' }));
  });
  expect({ deleted: ledger.deleted, checks: ledger.checks }).toEqual({ deleted: ['t1'], checks: 1 });
});
