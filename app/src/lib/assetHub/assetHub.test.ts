import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.doUnmock('../prices/quotes');
});

async function open(fxMidAt: (currency: string, date: string) => Promise<string>) {
  const { db } = await freshModules(new MemoryStorage());
  vi.doMock(import('../prices/quotes'), async (importOriginal) => ({ ...(await importOriginal()), fxMidAt }));
  await db.initializeDatabase();
  await db.relataMutate((r) => {
    r.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
    r.insert(db.assets, { id: 'u', ticker: 'UUU', name: 'U', type: 'ETF', managementMode: 'GLOBAL', metadata: { currency: 'USD' } });
    // Held on the account, so that it can be sold.
    r.insert(db.transactions, {
      assetId: 'u', accountId: 'k', type: 'BUY', date: Date.parse('2025-01-01'), quantity: 3, price: 9, currency: 'USD', fxRate: 4,
    });
  });
  const hub = await import('./assetHub');
  return { db, hub };
}

const sale = {
  kind: 'SELL' as const,
  direction: 'increase' as const,
  quantity: '2,5',
  price: '10',
  date: '2025-01-02',
  accountId: 'k',
  subPortfolioId: null,
  external: true,
  topUp: false,
};

describe('asset dialog writes in a foreign currency', () => {
  it('fetch the NBP rate of the date the core asks for, then write once with it', async () => {
    const mid = vi.fn(() => Promise.resolve('4.0512'));
    const { db, hub } = await open(mid);
    expect(await hub.addQuickTransaction('u', sale)).toEqual({ status: 'done' });
    expect(mid).toHaveBeenCalledWith('USD', '2025-01-02');
    const rows = db.getRelataDb().select(db.transactions, { where: { type: 'SELL' } });
    expect(rows.map((r) => [r.quantity, r.fxRate, r.currency])).toEqual([[2.5, 4.0512, 'USD']]);
  });

  it('write nothing and say which rate is missing when NBP has none', async () => {
    const { db, hub } = await open(() => Promise.reject(new Error('HTTP 404')));
    await expect(hub.addQuickTransaction('u', sale)).rejects.toThrow(
      'Brak kursu NBP USD dla 2025-01-02 — nie zapisano transakcji',
    );
    expect(db.getRelataDb().count(db.transactions, { type: 'SELL' })).toBe(0);
  });
});
