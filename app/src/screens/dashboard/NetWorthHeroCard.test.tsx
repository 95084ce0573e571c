// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

vi.setConfig({ testTimeout: 60_000 });
afterEach(cleanup);

// Its amounts are formatted by the core's Money.
let NetWorthHeroCard: typeof import('./NetWorthHeroCard').NetWorthHeroCard;
beforeAll(async () => {
  await (await freshModules(new MemoryStorage())).client.loadCore();
  ({ NetWorthHeroCard } = await import('./NetWorthHeroCard'));
});

const pln = (amount: string) => ({ amount, currency: 'PLN' });

function renderCard(cash: string, liabilities: string) {
  render(
    <MemoryRouter>
      <NetWorthHeroCard
        totalNetWorth={pln('100')}
        totalAssets={pln('100')}
        totalLiabilities={pln(liabilities)}
        totalCash={pln(cash)}
        cashRateWarning={false}
        portfolioName={null}
      />
    </MemoryRouter>,
  );
}

describe('NetWorthHeroCard', () => {
  // An amount that reads "0,00 zł" is zero everywhere on the card: its colour, the cash's link and
  // the liabilities' check agree with what the user reads.
  it.each([
    { cash: '0', liabilities: '0', link: false, check: true },
    { cash: '-0.004', liabilities: '0.004', link: false, check: true },
    { cash: '0.004', liabilities: '-0.0049', link: false, check: true },
    { cash: '-0.005', liabilities: '0.005', link: true, check: false },
    { cash: '12.5', liabilities: '3', link: true, check: false },
  ])('cash $cash and liabilities $liabilities', ({ cash, liabilities, link, check }) => {
    renderCard(cash, liabilities);
    expect(screen.getByTestId('hero-cash').tagName).toBe(link ? 'A' : 'SPAN');
    expect(screen.queryByRole('img', { name: 'Brak zobowiązań' }) !== null).toBe(check);
  });
});
