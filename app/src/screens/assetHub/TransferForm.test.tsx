// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

vi.mock('../../lib/assetHub/assetHub', () => ({
  GENERAL_PORTFOLIO_KEY: '__GENERAL__',
  transferBetweenSubPortfolios: async () => {},
  // The core writes a decimal this small with an exponent.
  transferSources: () => [{ key: '__GENERAL__', name: 'Ogólny portfel (Nieprzypisane)', quantity: '1e-8' }],
}));

const { TransferForm } = await import('./TransferForm');

afterEach(cleanup);

it('tells a tiny available quantity in digits', () => {
  render(
    <TransferForm
      asset={{ id: 'a', ticker: 'BTC', managementMode: 'GRANULAR' } as never}
      subPortfolios={[]}
      onCancel={() => {}}
      onDone={() => {}}
    />,
  );
  fireEvent.change(screen.getAllByRole('combobox')[0]!, { target: { value: '__GENERAL__' } });
  expect(screen.getByText(/Dostępne/).textContent).toContain('(Dostępne: 0.00000001 szt.)');
});
