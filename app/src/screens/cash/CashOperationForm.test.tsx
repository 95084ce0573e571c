// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

// The core's reading of the days this test types: any other text is no calendar day.
const DAYS: Record<string, number> = { '2026-12-16': Date.UTC(2026, 11, 16), '2026-12-01': Date.UTC(2026, 11, 1) };
vi.mock('../../lib/db', () => ({
  getRelataDb: () => ({ call: () => null }),
  parseIsoDate: (date: string) => DAYS[date] ?? Number.NaN,
  todayLocal: () => '2026-12-16',
}));
// The accounts as the hook last read them: a test takes one away as a write in another window would.
const listed = vi.hoisted(() => ({
  accounts: [] as { id: string; name: string; type: string; currency: string }[],
}));
const BOTH = [
  { id: 'a', name: 'Konto', type: 'CASH', currency: 'PLN' },
  { id: 'b', name: 'Skarbonka', type: 'CASH', currency: 'PLN' },
];
vi.mock('../../lib/accounts/hooks', () => ({
  useAccounts: () => ({ accounts: listed.accounts, loading: false }),
  useSubPortfolios: () => ({ subPortfolios: [], loading: false }),
}));
const saved = vi.hoisted(() => [] as unknown[]);
vi.mock('../../lib/cash/cash', () => ({
  addCashOperation: async (_type: string, values: unknown) => {
    saved.push(values);
    return { price: 5, currency: 'PLN' };
  },
  updateCashOperation: async () => ({}),
}));

const { CashOperationForm } = await import('./CashOperationForm');

beforeEach(() => {
  listed.accounts = BOTH;
});
afterEach(() => {
  cleanup();
  saved.length = 0;
});

it.each([
  ['a zero amount', { amount: '0', date: '2026-12-16' }, 'Kwota musi być większa od zera', 'Kwota (PLN)'],
  // The date field of the browser gives an empty text when cleared or half typed.
  ['a cleared date', { amount: '5', date: '' }, 'Nieprawidłowa data', 'Data'],
  ['a day the calendar lacks', { amount: '5', date: '2026-02-30' }, 'Nieprawidłowa data', 'Data'],
])('refuses %s with its message and puts the focus on the field, saving nothing', async (_case, typed, message, field) => {
  const onError = vi.fn();
  render(<CashOperationForm onError={onError} />);
  fireEvent.change(screen.getByLabelText('Kwota (PLN)'), { target: { value: typed.amount } });
  fireEvent.change(screen.getByLabelText('Data'), { target: { value: typed.date } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Zapisz wpłatę' }));
  });
  expect(onError).toHaveBeenCalledWith(message);
  expect(document.activeElement).toBe(screen.getByLabelText(field));
  expect(screen.getByLabelText(field).getAttribute('aria-invalid')).toBe('true');
  expect(saved).toEqual([]);

  // Corrected, the field is no longer marked and the deposit is saved.
  fireEvent.change(screen.getByLabelText('Kwota (PLN)'), { target: { value: '5' } });
  fireEvent.change(screen.getByLabelText('Data'), { target: { value: '2026-12-01' } });
  expect(screen.getByLabelText(field).getAttribute('aria-invalid')).toBeNull();
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Zapisz wpłatę' }));
  });
  expect(saved).toEqual([{ accountId: 'a', amount: '5', date: '2026-12-01', subPortfolioId: null, notes: null }]);
});

it('an account chosen and then deleted in another window gives way to the account the select shows', async () => {
  const { rerender } = render(<CashOperationForm />);
  const account = screen.getByLabelText('Konto') as HTMLSelectElement;
  fireEvent.change(account, { target: { value: 'b' } });
  listed.accounts = BOTH.filter((a) => a.id !== 'b');
  rerender(<CashOperationForm />);
  expect(account.value).toBe('a');
  fireEvent.change(screen.getByLabelText('Kwota (PLN)'), { target: { value: '5' } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Zapisz wpłatę' }));
  });
  expect(saved).toEqual([{ accountId: 'a', amount: '5', date: '2026-12-16', subPortfolioId: null, notes: null }]);
});
