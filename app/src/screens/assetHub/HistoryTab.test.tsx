// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const hub = vi.hoisted(() => ({ finish: null as null | ((result: { status: 'done' }) => void) }));
vi.mock('../../lib/db', () => ({ historyCutoffDate: () => '2000-01-01', getRelataDb: () => ({ call: () => 'EXTERNAL' }) }));
vi.mock('../../lib/assetHub/assetHub', () => ({
  saveTransactionEdit: () => new Promise((resolve) => (hub.finish = resolve)),
  splitHistoryTransaction: async () => {},
  deleteHistoryTransaction: async () => {},
  readTypedNumber: (text: string) => text.replace(',', '.'),
}));
vi.mock('../../lib/prices/quotes', () => ({ hasPriceHistory: () => false, historicalClose: async () => null, fxMidBefore: async () => null }));

const { HistoryTab } = await import('./HistoryTab');

afterEach(cleanup);

const tx = (id: string, quantity: number) => ({
  id,
  assetId: 'a',
  accountId: 'k',
  type: 'SELL' as const,
  date: Date.UTC(2025, 0, 2),
  quantity,
  price: 100,
  currency: 'PLN',
  fxRate: 1,
  fee: 0,
});

it('keeps every row’s "Edytuj" disabled while an edit is being saved', async () => {
  render(
    <HistoryTab
      asset={{ id: 'a', ticker: 'ZZZ', name: 'Zet', type: 'STOCK', managementMode: 'GLOBAL', metadata: null } as never}
      transactions={[tx('t1', 1), tx('t2', 2)] as never}
      accounts={[{ id: 'k', name: 'Konto', type: 'REGULAR', currency: 'PLN' }] as never}
      subPortfolios={[]}
      manualPrice={null}
      quoteCurrency="PLN"
      reload={() => {}}
    />,
  );
  const edits = () => screen.getAllByRole('button', { name: 'Edytuj' }).map((b) => (b as HTMLButtonElement).disabled);
  fireEvent.click(screen.getAllByRole('button', { name: 'Edytuj' })[0]!);
  expect(edits()).toEqual([false, false]);
  fireEvent.click(screen.getByRole('button', { name: 'Zapisz' }));
  expect(screen.getByRole('button', { name: 'Zapisywanie...' })).toBeTruthy();
  expect(edits()).toEqual([true, true]);
  await act(async () => hub.finish?.({ status: 'done' }));
  expect(edits()).toEqual([false, false]);
});
