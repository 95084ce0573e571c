// @vitest-environment happy-dom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const asset = { id: 'a1', ticker: 'AAA', name: 'Spółka AAA', type: 'STOCK', metadata: {}, managementMode: 'GLOBAL', subPortfolioId: null };
vi.mock('../../lib/db', () => ({
  PRICEABLE_ASSET_TYPES: ['STOCK'],
  assets: 'assets',
  getRelataDb: () => ({ first: () => asset }),
  todayLocal: () => '2026-12-16',
}));
vi.mock('../../lib/money/money', () => ({ majorCurrencyOf: (code: string) => code }));
vi.mock('../../lib/prices/priceRouting', () => ({ hasBuiltInBondData: () => false, isTreasuryBondTicker: () => false }));
vi.mock('../../lib/db/changes', () => ({ useDbVersion: () => 0 }));
vi.mock('../../lib/accounts/hooks', () => ({
  useAccounts: () => ({ accounts: [], loading: false }),
  useSubPortfolios: () => ({ subPortfolios: [], loading: false }),
}));
vi.mock('../../lib/assetHub/assetHub', () => ({ loadAssetHistory: () => [], manualValuationAllowed: () => false }));
const latestManualPrices = vi.fn<(tickers: string[]) => object>(() => ({}));
vi.mock('../../lib/valuation/netWorth', () => ({ latestManualPrices: (tickers: string[]) => latestManualPrices(tickers) }));
vi.mock('./SettingsTab', () => ({ SettingsTab: () => null }));
vi.mock('./HistoryTab', () => ({ HistoryTab: () => null }));
vi.mock('./InventoryTab', () => ({ InventoryTab: () => null }));

afterEach(() => cleanup());

it('reads the manual price from the core once per change of the data, not on every render', async () => {
  const { AssetHubDialog } = await import('./AssetHubDialog');
  const props = { assetId: 'a1', open: true, onOpenChange: () => {}, onSuccess: () => {} };
  const { rerender } = render(<AssetHubDialog {...props} breakdown={null} />);
  // The portfolio hands the dialog a new breakdown on each valuation; a long history made each read slow.
  for (let i = 0; i < 3; i++) rerender(<AssetHubDialog {...props} breakdown={null} onSuccess={() => {}} />);
  expect(latestManualPrices).toHaveBeenCalledTimes(1);
});
