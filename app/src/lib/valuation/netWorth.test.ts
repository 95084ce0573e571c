import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import type { LatestPrice } from '../market/marketData';

const NOW = Date.parse('2025-12-06T10:00:00Z');
const JAN1 = Date.parse('2025-01-01T00:00:00Z');

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

async function openPortfolio() {
  const { db } = await freshModules(new MemoryStorage());
  await db.initializeDatabase();
  const netWorth = await import('./netWorth');
  const accounts = await import('../accounts/accounts');
  const funding = await import('../funding/funding');
  await db.relataMutate((r) => {
    r.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
    for (const ticker of ['AAA', 'BBB', 'CCC'])
      r.insert(db.assets, { id: ticker, ticker, name: ticker, type: 'STOCK', managementMode: 'GLOBAL' });
  });
  return { db, netWorth, accounts, funding };
}

const price = (value: number): LatestPrice => ({
  price: value,
  currency: 'PLN',
  timestamp: NOW,
  asOfDate: '2025-12-05',
  source: 'own:sheet',
  stale: false,
});

describe('calculateNetWorth', () => {
  it('asks for each price in turn, goes on past a failing ticker and gets the whole breakdown in one call', async () => {
    const { netWorth, funding } = await openPortfolio();
    for (const ticker of ['AAA', 'BBB', 'CCC'])
      await funding.savePurchase(
        { id: `buy-${ticker}`, assetId: ticker, accountId: 'k', date: JAN1, quantity: 2, price: 50, fee: 0, currency: 'PLN' },
        { funding: 'EXTERNAL' },
        NOW,
      );

    const asked: string[] = [];
    let running = 0;
    const market = {
      async getLatestPrice(ticker: string) {
        running += 1;
        expect(running).toBe(1); // one request at a time
        asked.push(ticker);
        await new Promise((r) => setTimeout(r, 1));
        running -= 1;
        if (ticker === 'BBB') throw new Error('HTTP 500');
        return price(ticker === 'AAA' ? 60 : 40);
      },
    };
    const breakdown = await netWorth.calculateNetWorth({ market, now: NOW, today: '2025-12-06' });
    expect(asked).toEqual(['AAA', 'BBB', 'CCC']);
    const positions = breakdown.assetValuation.positions;
    expect(positions.map((p) => [p.asset.ticker, p.valueMissing, p.currentTotalValue?.amount ?? null])).toEqual([
      ['AAA', null, '120'],
      ['BBB', 'NO_PRICE', null],
      ['CCC', null, '80'],
    ]);
    expect(breakdown.assetValuation.incomplete).toBe(true);
    expect(breakdown.totalCash.amount).toBe('0'); // every purchase was paid by its own deposit
    expect(breakdown.totalNetWorth).toEqual({ amount: '200', currency: 'PLN' });
    expect(breakdown.validation).toEqual({ isValid: true, errors: [] });
    expect(positions[0]?.priceSource).toBe('own:sheet');
  });

  it('refuses manual prices with impossible or future dates and writes nothing', async () => {
    const { netWorth } = await openPortfolio();
    const close = { amount: '10', currency: 'PLN' };
    await expect(netWorth.saveManualPrice({ ticker: 'AAA', date: '2024-02-30', close }, NOW)).rejects.toThrow('Invalid date 2024-02-30');
    await expect(netWorth.saveManualPrice({ ticker: 'AAA', date: '2025-12-07', close }, NOW)).rejects.toThrow(
      'Manual price date 2025-12-07 is in the future',
    );
    expect(netWorth.latestManualPrices(['AAA'])).toEqual({});
    await netWorth.saveManualPrice({ ticker: 'AAA', date: '2025-12-06', close }, NOW);
    expect(netWorth.latestManualPrices(['AAA'])).toEqual({ AAA: { close, date: '2025-12-06' } });
  });
});

describe('accounts', () => {
  it('answers result records and refuses to delete the general account', async () => {
    const { accounts, db } = await openPortfolio();
    const general = db.getRelataDb().first(db.accounts, { name: 'Ogólne' });
    const refused = await accounts.deleteAccount(general!.id);
    expect(refused).toEqual({ success: false, error: 'Nie można usunąć konta „Ogólne” — jest wymagane do działania aplikacji.' });
    expect(accounts.isGeneralAccountRefusal(refused.success ? '' : refused.error)).toBe(true);

    const invalid = await accounts.addAccount({ name: 'IKE', institution: 'DM', type: 'IKE', currency: 'pln' });
    expect(invalid).toEqual({
      success: false,
      error: 'Kod waluty: tylko wielkie litery',
      fieldErrors: { currency: 'Kod waluty: tylko wielkie litery' },
    });
    const added = await accounts.addAccount({ name: 'IKE', institution: 'DM', type: 'IKE', currency: 'PLN' }, [{ kind: 'IKE', amount: '28 260' }], NOW);
    expect(added.success).toBe(true);
    expect(accounts.readRetirementLimits()).toEqual([{ kind: 'IKE', amount: '28260', year: 2025 }]);
    expect(accounts.computeRetirementLimitStatuses(NOW)).toMatchObject([{ kind: 'IKE', state: 'ok', percent: 0 }]);
  });
});
