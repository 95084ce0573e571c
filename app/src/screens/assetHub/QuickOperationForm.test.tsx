// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

vi.mock('../../lib/db', () => ({ todayLocal: () => '2026-12-16', parseIsoDate: (date: string) => Date.parse(`${date}T00:00:00Z`) }));
const dividends = vi.hoisted(() => [] as unknown[]);
vi.mock('../../lib/assetHub/assetHub', () => ({
  addQuickDividend: async (_asset: string, values: unknown) => void dividends.push(values),
  addQuickTransaction: vi.fn(),
}));
vi.mock('../../lib/market/marketData', () => ({ getMarketDataService: () => ({ getLatestPrice: () => new Promise(() => {}) }) }));
vi.mock('../../lib/prices/priceRouting', () => ({ hasBuiltInBondData: () => true }));
vi.mock('../../lib/valuation/netWorth', () => ({ latestManualPrices: () => ({}) }));

afterEach(() => {
  cleanup();
  dividends.length = 0;
});

const asset = { id: 'b', ticker: 'EDO0127', name: 'EDO0127', type: 'BOND', metadata: {}, managementMode: 'GLOBAL', subPortfolioId: null };
const accounts = [{ id: 'ike', name: 'IKE', type: 'IKE', currency: 'PLN' }];
const holding = (quantity: string, net: string) => ({
  totalQuantity: quantity,
  breakdown: [{ accountId: 'ike', accountName: 'IKE', quantity, bond: { netPerBond: { amount: net, currency: 'PLN' } } }],
});

it("fills a bond sale's empty price from holdings that arrive after the form opened, once", async () => {
  const { QuickOperationForm } = await import('./QuickOperationForm');
  const props = {
    kind: 'SELL' as const,
    asset: asset as never,
    quoteCurrency: 'PLN',
    accounts: accounts as never,
    accountsLoading: false,
    subPortfolios: [],
    onCancel: () => {},
    onSuccess: () => {},
  };
  const { rerender } = render(<QuickOperationForm {...props} inventory={undefined} />);
  const price = () => (screen.getByLabelText('Cena (PLN)') as HTMLInputElement).value;
  expect(price()).toBe('');
  rerender(<QuickOperationForm {...props} inventory={holding('3', '183.456') as never} />);
  expect(price()).toBe('183.46');
  // A later valuation leaves the offered price alone.
  rerender(<QuickOperationForm {...props} inventory={holding('3', '190') as never} />);
  expect(price()).toBe('183.46');
});

// Accounts and sub-portfolios deleted while the form is open (in another window) drop out of its
// selects; the dividend goes where the selects then show, not to the hidden record, which every save
// would fail on.
it.each([
  ['the account', 'Konto', 'broker', false, 'ike'],
  ['the cash account', 'Wpłyń na konto gotówkowe', 'cash2', true, 'cash1'],
])('%s chosen and then deleted gives way to the one the select shows', async (_case, label, gone, toCash, expected) => {
  const { QuickOperationForm } = await import('./QuickOperationForm');
  const subs = [
    { id: 's1', name: 'Emerytura' },
    { id: 's2', name: 'Zabawa' },
  ];
  const all = [
    { id: 'ike', name: 'IKE', type: 'IKE', currency: 'PLN' },
    { id: 'broker', name: 'Makler', type: 'REGULAR', currency: 'PLN' },
    { id: 'cash1', name: 'Gotówka', type: 'CASH', currency: 'PLN' },
    { id: 'cash2', name: 'Skarbonka', type: 'CASH', currency: 'PLN' },
  ];
  const props = {
    kind: 'DIVIDEND' as const,
    asset: { ...asset, type: 'STOCK', ticker: 'PKO', managementMode: 'GRANULAR' } as never,
    quoteCurrency: 'PLN',
    accountsLoading: false,
    subPortfolios: subs as never,
    inventory: undefined,
    onCancel: () => {},
    onSuccess: () => {},
  };
  const { rerender } = render(<QuickOperationForm {...props} accounts={all as never} />);
  if (toCash) fireEvent.click(screen.getByRole('checkbox'));
  const sub = screen.getByRole('combobox', { name: 'Sub-portfel (wymagany)' }) as HTMLSelectElement;
  fireEvent.change(sub, { target: { value: 's2' } });
  const select = screen.getByRole('combobox', { name: label }) as HTMLSelectElement;
  fireEvent.change(select, { target: { value: gone } });
  rerender(<QuickOperationForm {...props} accounts={all.filter((a) => a.id !== gone) as never} subPortfolios={subs.slice(0, 1) as never} />);
  expect(select.value).toBe(expected);
  expect(sub.value).toBe('');
  fireEvent.change(screen.getByLabelText('Kwota netto (PLN)'), { target: { value: '12,50' } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Dodaj dywidendę' }));
  });
  expect(dividends).toEqual([expect.objectContaining({ accountId: expected, subPortfolioId: null })]);
});
