import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import type { PriceLookups } from '../../lib/quickadd/purchasePrice';

const NOW = Date.parse('2025-12-06T10:00:00Z');

// Each test opens a fresh WebAssembly core; on a loaded machine that alone takes seconds.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

async function open() {
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const quickAdd = await import('./quickAdd');
  const price = await import('../../lib/quickadd/purchasePrice');
  const relata = await import('../../lib/db/relata');
  const { db } = modules;
  await db.relataMutate((w) => {
    w.insert(db.accounts, { id: 'pln', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
    w.call('prices.upsertHistory', {
      rows: [{ ticker: 'AAPL', date: '2025-11-03', close: 180.5, currency: 'USD' }],
      source: 'import',
    });
  });
  // AAPL, a stock quoted in USD, is among the seeded instruments.
  const aapl = db.getRelataDb().first(db.assets, { ticker: 'AAPL' })!;
  const count = () => ({
    assets: db.getRelataDb().count(db.assets),
    transactions: db.getRelataDb().count(db.transactions),
    cache: db.getRelataDb().count(db.marketCache),
    prices: db.getRelataDb().count(db.priceHistory),
  });
  return { ...modules, quickAdd, price, relata, count, aapl };
}

const lookups = (over: Partial<PriceLookups> = {}): PriceLookups => ({
  historicalClose: async () => ({ close: '180.5', currency: 'USD', date: '2025-11-03' }),
  getLatestPrice: async () => ({ price: 12, currency: 'USD', timestamp: NOW, asOfDate: null, source: 'x', stale: false }),
  fxMidAt: async () => '3.6512',
  currentFxRate: async () => '3.7',
  ...over,
});

const market = (over: object = {}) => ({
  accountId: 'pln',
  subPortfolioId: '',
  ticker: 'AAPL',
  quantity: 2,
  purchaseDate: '2025-11-05',
  price: null,
  hit: null,
  copyClassification: true,
  external: true,
  topUp: false,
  now: NOW,
  lookups: lookups(),
  ...over,
});

describe('resolvePurchasePrice', () => {
  it('makes the look-ups the core asks for and logs a failed one', async () => {
    const { price } = await open();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const asked: string[] = [];
    const resolved = await price.resolvePurchasePrice('AAPL', '2025-11-05', null, 'USD', null, {
      now: NOW,
      lookups: lookups({
        historicalClose: async (_t, _d, route) => {
          asked.push(`close:${route.kind}`);
          return { close: '180.5', currency: 'USD', date: '2025-11-03' };
        },
        fxMidAt: async (currency, date) => {
          asked.push(`fx:${currency}:${date}`);
          return '3.6512';
        },
      }),
    });
    expect(asked).toEqual(['close:none', 'fx:USD:2025-11-05']);
    expect(resolved).toEqual({ price: '180.5', currency: 'USD', fxRate: '3.6512', closeDate: '2025-11-03', live: false });

    const failing = price.resolvePurchasePrice('AAPL', '2025-11-05', '10', 'USD', null, {
      now: NOW,
      lookups: lookups({ fxMidAt: () => Promise.reject(new Error('HTTP 500')) }),
    });
    await expect(failing).rejects.toMatchObject({
      message: 'Brak kursu NBP USD dla 2025-11-05 — spróbuj ponownie później',
      focusPrice: false,
    });
    expect(errors).toHaveBeenCalledWith('Quick Add FX lookup failed:', expect.any(Error));
  });
});

describe('saveMarketPurchase', () => {
  it('a USD purchase dated last month is written at that day’s close and NBP rate, funded from outside', async () => {
    const { quickAdd, db, aapl } = await open();
    expect(aapl.metadata).toMatchObject({ currency: 'USD' });
    const outcome = await quickAdd.saveMarketPurchase(market());
    expect(outcome).toEqual({ status: 'saved', message: 'Dodano 2 AAPL po 180.5 USD (zamknięcie z 2025-11-03)' });
    const rows = db.getRelataDb().select(db.transactions, { orderBy: [{ field: 'type' }] });
    const buy = rows.find((r) => r.type === 'BUY');
    const deposit = rows.find((r) => r.type === 'DEPOSIT');
    expect(buy).toMatchObject({
      assetId: aapl.id,
      date: Date.parse('2025-11-05T00:00:00Z'),
      quantity: 2,
      price: 180.5,
      currency: 'USD',
      fxRate: 3.6512,
      fee: 0,
      subPortfolioId: null,
      createdAt: NOW,
    });
    expect(buy?.notes).toMatch(/^Quick Add - /);
    // 2 × 180.5 × 3.6512 PLN
    expect(deposit).toMatchObject({ price: 1318.0832, currency: 'PLN', fundedTxId: buy?.id, notes: 'Dopłata do zakupu' });
  });

  it('a new instrument whose last write fails leaves no asset, purchase, deposit or cached price behind', async () => {
    const { quickAdd, relata, count } = await open();
    const before = count();
    const insert = relata.RelataWriter.prototype.insert;
    vi.spyOn(relata.RelataWriter.prototype, 'insert').mockImplementation(function (this: unknown, table, values) {
      if (table.name === 'marketCache') throw new Error('disk full');
      return insert.call(this as InstanceType<typeof relata.RelataWriter>, table, values);
    } as typeof insert);
    const hit = { ticker: 'NEWCO', name: 'New Co', type: 'STOCK' as const, currency: 'USD', exchange: '', source: 'external' as const };
    await expect(
      quickAdd.saveMarketPurchase(market({ ticker: 'NEWCO', hit, purchaseDate: '2025-12-06' })),
    ).rejects.toThrow('disk full');
    expect(count()).toEqual(before);
  });

  it('a shortfall writes nothing, and a top-up deposits only the missing part', async () => {
    const { quickAdd, db, count } = await open();
    const before = count();
    const hit = { ticker: 'NEWCO', name: 'New Co', type: 'STOCK' as const, currency: 'PLN', exchange: '', source: 'external' as const };
    const input = market({ ticker: 'NEWCO', hit, price: '100', quantity: 3, purchaseDate: '2025-12-06', external: false });
    const outcome = await quickAdd.saveMarketPurchase(input);
    expect(outcome).toEqual({ status: 'shortfall', shortfall: { amount: '300', currency: 'PLN' } });
    expect(count()).toEqual(before);
    const topped = await quickAdd.saveMarketPurchase({ ...input, topUp: true });
    expect(topped.status).toBe('saved');
    const deposit = db.getRelataDb().first(db.transactions, { type: 'DEPOSIT' });
    expect(deposit?.price).toBe(300);
    expect(db.getRelataDb().first(db.assets, { ticker: 'NEWCO' })?.metadata).toMatchObject({ currency: 'PLN' });
  });

  it('a tiny or huge price, which the core writes with an exponent, is reported once the purchase landed', async () => {
    const { quickAdd, db } = await open();
    for (const [price, shown] of [
      ['0.0000001', '0'],
      ['0.0000015', '0.000002'],
      ['1'.padEnd(26, '0'), '1'.padEnd(26, '0')],
    ]) {
      const outcome = await quickAdd.saveMarketPurchase(market({ price, quantity: 1 }));
      expect(outcome).toEqual({ status: 'saved', message: `Dodano 1 AAPL po ${shown} USD` });
    }
    expect(db.getRelataDb().count(db.transactions, { type: 'BUY' })).toBe(3);
    // A quantity of a few hundred-millionths (a satoshi) is told in digits too.
    const tiny = await quickAdd.saveMarketPurchase(market({ price: '10', quantity: 0.00000001 }));
    expect(tiny).toEqual({ status: 'saved', message: 'Dodano 0.00000001 AAPL po 10 USD' });
  });

  it('a live GBp price is kept in pence with the GBP rate divided by 100 and cached after the purchase', async () => {
    const { quickAdd, db } = await open();
    // The cached row's day and source stay: only its price, currency and time are refreshed.
    await db.relataMutate((w) => {
      w.insert(db.marketCache, { ticker: 'VOD.L', price: 70, currency: 'GBp', timestamp: 1, asOfDate: '2025-12-05', source: 'own' });
    });
    const hit = { ticker: 'VOD.L', name: 'Vodafone', type: 'STOCK' as const, currency: 'GBp', exchange: 'LSE', source: 'catalog' as const };
    const outcome = await quickAdd.saveMarketPurchase(
      market({
        ticker: 'VOD.L',
        hit,
        purchaseDate: '2025-12-06',
        lookups: lookups({
          getLatestPrice: async () => ({ price: 72.5, currency: 'GBp', timestamp: NOW, asOfDate: null, source: 'x', stale: false }),
          currentFxRate: async (c) => (c === 'GBp' ? '0.048713' : '0'),
        }),
      }),
    );
    expect(outcome).toEqual({ status: 'saved', message: 'Dodano 2 VOD.L po 72.5 GBp' });
    expect(db.getRelataDb().first(db.transactions, { type: 'BUY' })).toMatchObject({ price: 72.5, currency: 'GBp', fxRate: 0.048713 });
    expect(db.getRelataDb().first(db.marketCache, { ticker: 'VOD.L' })).toEqual({
      ticker: 'VOD.L', price: 72.5, currency: 'GBp', timestamp: NOW, asOfDate: '2025-12-05', source: 'own',
    });
  });
});

const entry = { accountId: 'pln', subPortfolioId: '', name: 'Mieszkanie', assetType: 'REAL_ESTATE' as const, external: true, topUp: false, now: NOW };

describe('saveManualEntry', () => {
  it('an entry in USD is written at today’s NBP rate and funded in PLN at that rate', async () => {
    const { quickAdd, db } = await open();
    const outcome = await quickAdd.saveManualEntry({ ...entry, value: '100000', currency: 'USD', rateOf: async () => '3.65' });
    expect(outcome).toEqual({ status: 'saved', message: 'Dodano wpis ręczny: Mieszkanie (100000.00 USD)' });
    const buy = db.getRelataDb().first(db.transactions, { type: 'BUY' });
    expect(buy).toMatchObject({ quantity: 1, price: 100000, currency: 'USD', fxRate: 3.65, date: NOW });
    expect(db.getRelataDb().first(db.transactions, { type: 'DEPOSIT' })).toMatchObject({ price: 365000, currency: 'PLN' });
    const asset = db.getRelataDb().first(db.assets, { id: buy!.assetId });
    expect(asset).toMatchObject({ name: 'Mieszkanie', type: 'REAL_ESTATE', metadata: { isManual: true, currency: 'USD' } });
    expect(asset?.ticker).toMatch(/^MANUAL_[0-9a-z]{24}$/);
    expect(db.getRelataDb().first(db.priceHistory, { ticker: asset!.ticker })).toMatchObject({
      close: 100000,
      currency: 'USD',
      date: '2025-12-06',
    });
  });

  it('without a rate nothing is written; PLN needs no rate', async () => {
    const { quickAdd, count } = await open();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const before = count();
    await expect(
      quickAdd.saveManualEntry({ ...entry, value: '5', currency: 'EUR', rateOf: () => Promise.reject(new Error('offline')) }),
    ).rejects.toThrow('Brak kursu NBP EUR — nie zapisano transakcji');
    expect(count()).toEqual(before);
    const rateOf = vi.fn();
    await quickAdd.saveManualEntry({ ...entry, value: '5', currency: 'PLN', rateOf });
    expect(rateOf).not.toHaveBeenCalled();
  });

  it('an entry whose last write fails leaves no asset, price row, purchase or deposit behind', async () => {
    const { quickAdd, relata, count } = await open();
    const before = count();
    const call = relata.RelataWriter.prototype.call;
    vi.spyOn(relata.RelataWriter.prototype, 'call').mockImplementation(function (this: unknown, ...args: unknown[]) {
      if (args[0] === 'funding.savePurchase') throw new Error('disk full');
      return (call as (...a: unknown[]) => unknown).apply(this, args);
    } as typeof call);
    await expect(quickAdd.saveManualEntry({ ...entry, value: '250000', currency: 'PLN' })).rejects.toThrow('disk full');
    expect(count()).toEqual(before);
  });

  it('rounds the shown value half up to two decimals', async () => {
    const { quickAdd } = await open();
    expect(['120000', '0.125', '9.995', '1.5'].map(quickAdd.twoDecimals)).toEqual(['120000.00', '0.13', '10.00', '1.50']);
    expect(quickAdd.roundHalfUp('12.3456785', 6)).toBe('12.345679');
    expect(['1e-7', '1.5e-6', '1.25e+3', '2E2'].map((t) => quickAdd.roundHalfUp(t, 6))).toEqual([
      '0.000000', '0.000002', '1250.000000', '200.000000',
    ]);
  });
});

describe('a sub-portfolio deleted after it was chosen', () => {
  it('is refused by both writes, which leave nothing behind, rather than assigned to a basket that is gone', async () => {
    const { quickAdd, count } = await open();
    const before = count();
    const hit = { ticker: 'NEWCO', name: 'New Co', type: 'STOCK' as const, currency: 'PLN', exchange: '', source: 'external' as const };
    const cases = [
      () => quickAdd.saveMarketPurchase(market({ ticker: 'NEWCO', hit, price: '10', purchaseDate: '2025-12-06', subPortfolioId: 'gone' })),
      () => quickAdd.saveManualEntry({ ...entry, subPortfolioId: 'gone', value: '250000', currency: 'PLN' }),
    ];
    for (const write of cases) {
      await expect(write()).rejects.toThrow('Nie znaleziono sub-portfela.');
      expect(count()).toEqual(before);
    }
  });
});
