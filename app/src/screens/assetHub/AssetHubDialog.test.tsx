// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const asset = { id: 'a1', ticker: 'AAA', name: 'Spółka AAA', type: 'STOCK', metadata: {}, managementMode: 'GLOBAL', subPortfolioId: null };
// The record as the core holds it now, and the count of change announcements heard.
const data = vi.hoisted(() => ({ record: null as object | null, version: 0 }));
vi.mock('../../lib/db', () => ({
  PRICEABLE_ASSET_TYPES: ['STOCK'],
  assets: 'assets',
  // Each read is a new object, as the core's answer is.
  getRelataDb: () => ({ first: () => ({ ...(data.record ?? asset) }) }),
  todayLocal: () => '2026-12-16',
}));
vi.mock('../../lib/money/money', () => ({ majorCurrencyOf: (code: string) => code }));
vi.mock('../../lib/prices/priceRouting', () => ({ hasBuiltInBondData: () => false, isTreasuryBondTicker: () => false }));
vi.mock('../../lib/db/changes', () => ({ useDbVersion: () => data.version }));
vi.mock('../../lib/accounts/hooks', () => ({
  useAccounts: () => ({ accounts: [], loading: false }),
  useSubPortfolios: () => ({ subPortfolios: [], loading: false }),
}));
vi.mock('../../lib/assetHub/assetHub', () => ({ loadAssetHistory: () => [], manualValuationAllowed: () => false }));
const latestManualPrices = vi.fn<(tickers: string[]) => object>(() => ({}));
vi.mock('../../lib/valuation/netWorth', () => ({ latestManualPrices: (tickers: string[]) => latestManualPrices(tickers) }));
vi.mock('./SettingsTab', async () => {
  const { useState } = await import('react');
  // Holds the mode it was given first, as the real tab's field does.
  const SettingsTab = ({ defaults }: { defaults: { managementMode: string } }) => {
    const [mode] = useState(defaults.managementMode);
    return <p data-testid="settings-mode">{mode}</p>;
  };
  return { SettingsTab };
});
vi.mock('./HistoryTab', () => ({ HistoryTab: () => null }));
vi.mock('./InventoryTab', () => ({ InventoryTab: () => null }));

afterEach(() => {
  cleanup();
  data.record = null;
  data.version = 0;
});

it('reads the manual price from the core once per change of the data, not on every render', async () => {
  const { AssetHubDialog } = await import('./AssetHubDialog');
  const props = { assetId: 'a1', open: true, onOpenChange: () => {}, onSuccess: () => {} };
  const { rerender } = render(<AssetHubDialog {...props} breakdown={null} />);
  // The portfolio hands the dialog a new breakdown on each valuation; a long history made each read slow.
  for (let i = 0; i < 3; i++) rerender(<AssetHubDialog {...props} breakdown={null} onSuccess={() => {}} />);
  expect(latestManualPrices).toHaveBeenCalledTimes(1);
});

it('a record changed in another window while the dialog is open is shown, its fields back at their defaults', async () => {
  const { AssetHubDialog } = await import('./AssetHubDialog');
  const props = { assetId: 'a1', open: true, onOpenChange: () => {}, onSuccess: () => {}, breakdown: null };
  const { rerender } = render(<AssetHubDialog {...props} />);
  expect(screen.getByTestId('settings-mode').textContent).toBe('GLOBAL');
  // A change elsewhere that leaves the record alone (a price, say) keeps what is typed.
  data.version = 1;
  rerender(<AssetHubDialog {...props} />);
  expect(screen.getByTestId('settings-mode').textContent).toBe('GLOBAL');
  data.record = { ...asset, name: 'Nowa nazwa', managementMode: 'GRANULAR' };
  data.version = 2;
  rerender(<AssetHubDialog {...props} />);
  expect(screen.getByRole('heading').textContent).toBe('AAA · Nowa nazwa');
  expect(screen.getByTestId('settings-mode').textContent).toBe('GRANULAR');
});
