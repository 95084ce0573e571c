// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const moves = vi.hoisted(() => [] as string[][]);
vi.mock('../../lib/assetHub/assetHub', () => ({
  countAssetTransactionsOnAccount: () => 0,
  moveAssetToAccount: async (...args: string[]) => void moves.push(args),
}));

const { InventoryTab } = await import('./InventoryTab');

afterEach(cleanup);

const account = (id: string) => ({ id, name: id, institution: 'DM', type: 'REGULAR' as const, currency: 'PLN' }) as never;

/** The quantity, value and share cells of each row, as the table shows them. */
function shownRows(quantities: string[], total: string): string[][] {
  const breakdown = quantities.map((quantity, i) => ({
    accountId: `k${i}`,
    accountName: `k${i}`,
    quantity,
    currentValue: { amount: '0', currency: 'PLN' },
  }));
  render(<InventoryTab assetId="a" entry={{ assetId: 'a', ticker: 'BTC', totalQuantity: total, breakdown }} accounts={quantities.map((_, i) => account(`k${i}`))} />);
  return screen.getAllByTestId('hub-inventory-row').map((row) => [...row.querySelectorAll('td')].slice(1, 4).map((td) => td.textContent ?? ''));
}

it('rounds the quantities and shares of the holdings half up, as every figure of the program is', () => {
  const cases: [string[], string, string[][]][] = [
    // 0.00015 is stored as a double a little below it, which toFixed rounded down to 0.0001.
    [['0.00015'], '0.00015', [['0.0002', '0.00', '100.0%']]],
    [['2.00005', '1'], '3.00005', [['2.0001', '0.00', '66.7%'], ['1.0000', '0.00', '33.3%']]],
    // 3 of 2000 units are 0.15 %, which toFixed showed as 0.1 %.
    [['3', '1997'], '2000', [['3.0000', '0.00', '0.2%'], ['1997.0000', '0.00', '99.9%']]],
    // A sale beyond the holding stays negative even when it rounds to nothing.
    [['-0.00004', '1.00004'], '1', [['-0.0000', '0.00', '0.0%'], ['1.0000', '0.00', '100.0%']]],
  ];
  for (const [quantities, total, rows] of cases) {
    expect(shownRows(quantities, total), quantities.join(' ')).toEqual(rows);
    cleanup();
  }
});

it('says what the warning beside a sale beyond the holding means, to the eye and to a screen reader', () => {
  shownRows(['-2', '5'], '3');
  const warnings = screen.getAllByRole('img', { name: 'Sprzedano więcej, niż kupiono na tym koncie — sprawdź konto transakcji' });
  expect(warnings.map((w) => [w.closest('tr')?.querySelector('td')?.textContent, w.getAttribute('title')])).toEqual([
    ['k0', 'Sprzedano więcej, niż kupiono na tym koncie — sprawdź konto transakcji'],
  ]);
});

it('a target account deleted in another window while the move is open is no choice: the save waits for one', () => {
  const entry = { assetId: 'a', ticker: 'BTC', totalQuantity: '1', breakdown: [{ accountId: 'k0', accountName: 'k0', quantity: '1', currentValue: { amount: '0', currency: 'PLN' } }] };
  const all = ['k0', 'k1', 'k2'].map(account);
  const { rerender } = render(<InventoryTab assetId="a" entry={entry} accounts={all} />);
  fireEvent.click(screen.getByRole('button', { name: /k0/ }));
  const target = screen.getByLabelText('Konto docelowe') as HTMLSelectElement;
  fireEvent.change(target, { target: { value: 'k1' } });
  rerender(<InventoryTab assetId="a" entry={entry} accounts={all.filter((a) => (a as { id: string }).id !== 'k1')} />);
  expect(target.value).toBe('');
  const save = screen.getByRole('button', { name: 'Zapisz' }) as HTMLButtonElement;
  expect(save.disabled).toBe(true);
  fireEvent.click(save);
  expect(moves).toEqual([]);
});
