// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

vi.mock('../../lib/db', () => ({ todayLocal: () => '2026-12-16', parseIsoDate: (date: string) => Date.parse(`${date}T00:00:00Z`) }));
vi.mock('../../lib/assetHub/assetHub', () => ({ addQuickDividend: vi.fn(), addQuickTransaction: vi.fn() }));
vi.mock('../../lib/market/marketData', () => ({ getMarketDataService: () => ({ getLatestPrice: () => new Promise(() => {}) }) }));
vi.mock('../../lib/prices/priceRouting', () => ({ hasBuiltInBondData: () => true }));
vi.mock('../../lib/valuation/netWorth', () => ({ latestManualPrices: () => ({}) }));

afterEach(() => cleanup());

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
