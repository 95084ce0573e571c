// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const transfers = vi.hoisted(() => [] as string[][]);
vi.mock('../../lib/assetHub/assetHub', () => ({
  GENERAL_PORTFOLIO_KEY: '__GENERAL__',
  transferBetweenSubPortfolios: async (...args: string[]) => void transfers.push(args),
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

it('a target sub-portfolio deleted in another window while the form is open is no choice: the move waits for one', () => {
  const subs = [
    { id: 's1', name: 'Emerytura' },
    { id: 's2', name: 'Zabawa' },
  ];
  const props = { asset: { id: 'a', ticker: 'BTC', managementMode: 'GRANULAR' } as never, onCancel: () => {}, onDone: () => {} };
  const { rerender } = render(<TransferForm {...props} subPortfolios={subs as never} />);
  fireEvent.change(screen.getByLabelText('Z portfela'), { target: { value: '__GENERAL__' } });
  fireEvent.change(screen.getByLabelText(/Ilość/), { target: { value: '0.00000001' } });
  const target = screen.getByLabelText('Do portfela') as HTMLSelectElement;
  fireEvent.change(target, { target: { value: 's2' } });
  rerender(<TransferForm {...props} subPortfolios={subs.slice(0, 1) as never} />);
  expect(target.value).toBe('');
  const move = screen.getByRole('button', { name: 'Przenieś' }) as HTMLButtonElement;
  expect(move.disabled).toBe(true);
  fireEvent.click(move);
  expect(transfers).toEqual([]);
});
