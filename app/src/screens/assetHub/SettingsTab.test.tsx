// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const hub = vi.hoisted(() => ({ refusal: null as null | Error }));
vi.mock('../../lib/assetHub/assetHub', () => ({
  saveAssetSettings: async () => {
    if (hub.refusal) throw hub.refusal;
  },
}));
vi.mock('../../lib/market/marketData', () => ({ getMarketDataService: () => ({ searchCatalog: () => [] }) }));
vi.mock('./QuickOperationForm', () => ({ QuickOperationForm: () => null }));
vi.mock('./TransferForm', () => ({ TransferForm: () => null }));

const { SettingsTab } = await import('./SettingsTab');

afterEach(cleanup);

function renderSettings() {
  render(
    <SettingsTab
      asset={{ id: 'a', ticker: 'ZZZ', name: 'Zet', type: 'STOCK', managementMode: 'GRANULAR', metadata: null } as never}
      defaults={{
        ticker: 'ZZZ',
        type: 'STOCK',
        valuation: '',
        valuationDate: '2026-12-16',
        latestManualDate: null,
        dimensions: {},
        dividendPerShare: '',
        managementMode: 'GRANULAR',
        subPortfolioId: '',
      }}
      quoteCurrency="PLN"
      majorCurrency="PLN"
      today="2026-12-16"
      identityEditable
      valuationAllowed
      builtInBond={false}
      accounts={[]}
      accountsLoading={false}
      subPortfolios={[]}
      subPortfoliosLoading={false}
      inventory={undefined}
      onSaved={() => {}}
      onQuickSuccess={() => {}}
      onTransferred={() => {}}
    />,
  );
}

// The core names the field it refuses; that field takes the focus from the submit button and is read
// with the message, and nothing the user typed is lost.
it.each([
  ['ticker', 'Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)', 'Ticker', 'hub-settings-error'],
  ['ticker', 'Ticker ZTAKEN ma już inne aktywo', 'Ticker', 'hub-settings-error'],
  ['valuation', 'Wartość musi być większa od zera', 'Nowa wartość', 'hub-settings-error'],
  ['valuationDate', 'Data ceny nie może być z przyszłości', 'Data ceny', 'hub-settings-error'],
  ['dividendPerShare', 'Podaj kwotę na akcję, np. 2,40 lub zostaw puste', 'Dywidenda roczna', 'hub-dps-error'],
])('a refused save (%s: %s) puts the focus on the refused field', async (field, message, label, messageId) => {
  hub.refusal = Object.assign(new Error(message), { fields: { [field]: message } });
  renderSettings();
  const input = screen.getByLabelText(new RegExp(`^${label}`));
  const submit = screen.getByRole('button', { name: 'Zapisz ustawienia' });
  submit.focus();
  await act(async () => fireEvent.click(submit));
  expect(screen.getByText(message).id).toBe(messageId);
  expect(document.activeElement).toBe(input);
  expect(input.getAttribute('aria-describedby')).toContain(messageId);
  hub.refusal = null;
});
