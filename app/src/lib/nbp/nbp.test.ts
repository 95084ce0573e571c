import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import { startFakeMaker, startFakeNbp, type FakeMaker, type FakeNbp } from '../../../tests/fakes/nbp-server.mjs';

let nbp: FakeNbp;
let maker: FakeMaker;
beforeEach(async () => {
  nbp = await startFakeNbp();
  maker = await startFakeMaker(nbp.origin);
});
afterEach(async () => {
  vi.restoreAllMocks();
  await Promise.all([nbp.close(), maker.close()]);
});

const MONDAY_MORNING = '2026-12-14T06:00:00Z';
const HOUR = 3_600_000;

// Long enough for a cold start of the platform's fetch; the hang cases shorten it.
async function openPage(now: string, { demo = false, timeoutMs = 3000 } = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  if (demo) modules.environment.enterDemoMode();
  await modules.db.initializeDatabase();
  const [market, quotes, log] = await Promise.all([import('./nbp'), import('../prices/quotes'), import('../network/networkLog')]);
  const clock = { now: Date.parse(now) };
  const client = new market.NbpRateClient({
    nbpApiOrigin: nbp.origin,
    makerOrigin: maker.origin,
    pageOrigin: 'https://app.example.invalid',
    timeoutMs,
    now: () => clock.now,
  });
  const announced = { count: 0 };
  modules.db.dbEvents.addEventListener('db-updated', () => (announced.count += 1));
  return { ...modules, market, quotes, log, client, clock, announced };
}

const rateOf = (code: string, date: string) => nbp.mid(code, date) as number;
const pathOf = (code: string, ...dates: string[]) => `/api/exchangerates/rates/a/${code}/${dates.join('/')}/?format=json`;

describe('today’s rate', () => {
  it('looks back over the weekend to Friday, caches it and announces the cache write once', async () => {
    const { client, db, announced } = await openPage(MONDAY_MORNING);
    nbp.rates.get('USD')!.delete('2026-12-14'); // not published yet on Monday morning
    expect(await client.fetchMidRate('USD')).toBe(rateOf('USD', '2026-12-11'));
    expect(nbp.requests).toEqual(['2026-12-14', '2026-12-13', '2026-12-12', '2026-12-11'].map((d) => pathOf('USD', d)));
    expect(db.getRelataDb().first(db.marketCache, { ticker: 'USDPLN=X' })).toMatchObject({
      price: rateOf('USD', '2026-12-11'),
      currency: 'PLN',
      timestamp: Date.parse(MONDAY_MORNING),
    });
    expect(announced.count).toBe(1);

    // A second ask is answered from the cache: no request, nothing written or announced.
    expect(await client.fetchMidRate('USD')).toBe(rateOf('USD', '2026-12-11'));
    expect([nbp.requests.length, announced.count]).toEqual([4, 1]);
  });

  it.each([
    [4 * HOUR, 0],
    [4 * HOUR + 1, 1],
  ])('keeps a cached rate for four hours: %i ms later it makes %i request(s)', async (later, requests) => {
    const { client, clock } = await openPage('2026-12-11T09:00:00Z');
    await client.fetchMidRate('EUR');
    clock.now += later;
    await client.fetchMidRate('EUR');
    expect(nbp.requests.length - 1).toBe(requests);
  });

  it.each([
    ['error', 'NBP API error: Internal Server Error', 7, null],
    ['hang', 'Request timeout', 1, 'timeout'],
  ] as const)('in %s mode fails with "%s" after %i request(s)', async (mode, message, requests, logged) => {
    // Only the hanging server needs the short limit: seven answers on a loaded machine may take longer.
    const { client, log } = await openPage(MONDAY_MORNING, { timeoutMs: mode === 'hang' ? 200 : 5000 });
    nbp.mode = mode;
    await expect(client.fetchMidRate('USD')).rejects.toThrow(message);
    expect(nbp.requests.length).toBe(requests);
    expect(log.listNetworkLogs().map((row) => row.error)).toEqual(Array(requests).fill(logged));
  });

  it('reads no further into an answer that never ends: the day is unreadable and the look-back goes on', async () => {
    // A time limit long enough for the look-back, short enough that reading to it would be the failure.
    const { client, log } = await openPage(MONDAY_MORNING, { timeoutMs: 1000 });
    nbp.flooded.add('2026-12-14');
    expect(await client.fetchMidRate('USD')).toBe(rateOf('USD', '2026-12-11'));
    expect(nbp.requests.length).toBe(4);
    expect(log.listNetworkLogs().at(-1)).toMatchObject({ statusCode: 200, error: null });
  });

  it('goes through the maker’s proxy when the route is set to proxy', async () => {
    const { client, db, log } = await openPage('2026-12-11T12:00:00Z');
    await db.setFxSource('proxy');
    expect(await client.fetchMidRate('USD')).toBe(rateOf('USD', '2026-12-11'));
    const target = `${nbp.origin}${pathOf('USD', '2026-12-11')}`;
    expect(maker.requests).toEqual([`/api/proxy?url=${encodeURIComponent(target)}`]);
    expect(nbp.requests).toEqual([pathOf('USD', '2026-12-11')]);
    const [row] = log.listNetworkLogs();
    expect(row?.url).toBe(`${maker.origin}/api/proxy?url=${encodeURIComponent(target)}`);
    expect(client.requestUrl('https://api.nbp.pl/x')).toBe(`${maker.origin}/api/proxy?url=https%3A%2F%2Fapi.nbp.pl%2Fx`);

    // Served from localhost, the page asks its own origin.
    const local = new (await import('./nbp')).NbpRateClient({ pageOrigin: 'http://localhost:5173' });
    expect(local.requestUrl('https://api.nbp.pl/x')).toBe('/api/proxy?url=https%3A%2F%2Fapi.nbp.pl%2Fx');
  });

  it('sends nothing in demo mode but still answers a fresh cached rate', async () => {
    const { client } = await openPage(MONDAY_MORNING, { demo: true });
    await expect(client.fetchMidRate('USD')).rejects.toThrow('demo: offline');
    await client.cacheRate('USDPLN=X', 3.9);
    expect(await client.fetchMidRate('USD')).toBe(3.9);
    expect(nbp.requests).toEqual([]);
  });

  it('reports the cache and the connection test for the diagnostics page', async () => {
    const { client, clock } = await openPage('2026-12-11T09:00:00Z');
    const test = await client.testConnection();
    expect(test).toMatchObject({ success: true, rate: rateOf('USD', '2026-12-11') });
    clock.now += 1000;
    expect(client.getCacheStatus()).toEqual({
      totalCached: 1,
      fxRates: [{ ticker: 'USDPLN=X', rate: rateOf('USD', '2026-12-11'), timestamp: clock.now - 1000, age: 1000 }],
    });
    await client.clearCache();
    expect(client.getCacheStatus().totalCached).toBe(0);
    nbp.mode = 'error';
    expect(await client.testConnection('EUR')).toMatchObject({ success: false, error: 'NBP API error: Internal Server Error' });
  });
});

describe('rates of a range', () => {
  it('asks 200 days in windows of 93, 93 and 14 days and answers only completed days', async () => {
    const { client } = await openPage('2026-07-23T12:00:00Z');
    const rates = await client.fetchMidRateRange('USD', '2026-01-05', '2026-07-23');
    expect(nbp.requests).toEqual([
      pathOf('USD', '2026-01-05', '2026-04-07'),
      pathOf('USD', '2026-04-08', '2026-07-09'),
      pathOf('USD', '2026-07-10', '2026-07-23'),
    ]);
    expect(rates.at(-1)).toEqual({ date: '2026-07-22', mid: rateOf('USD', '2026-07-22') });
    expect(rates.length).toBe(143); // the weekdays before the cut-off day
  });

  it.each([
    ['error', 'NBP API error: 500'],
    ['hang', 'Request timeout'],
  ] as const)('in %s mode fails with "%s"', async (mode, message) => {
    const { client } = await openPage('2026-07-23T12:00:00Z', { timeoutMs: 200 });
    nbp.mode = mode;
    await expect(client.fetchMidRateRange('USD', '2026-01-05', '2026-07-23')).rejects.toThrow(message);
    expect(nbp.requests.length).toBe(1);
  });
});

describe('before the database opens', () => {
  it('fetches today’s rate, a range and the connection test, logging the cache failures', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { db } = await freshModules(new MemoryStorage());
    const market = await import('./nbp');
    const client = new market.NbpRateClient({
      nbpApiOrigin: nbp.origin,
      makerOrigin: maker.origin,
      pageOrigin: 'https://app.example.invalid',
      timeoutMs: 3000,
      now: () => Date.parse(MONDAY_MORNING),
    });
    expect(db.isDatabaseInitialized()).toBe(false);
    expect(await client.fetchMidRate('USD')).toBe(rateOf('USD', '2026-12-14'));
    expect(nbp.requests).toEqual([pathOf('USD', '2026-12-14')]);
    expect(errors).toHaveBeenCalledWith('[NBP] Error checking cache:', 'Database not initialized');
    expect(errors).toHaveBeenCalledWith('[NBP] Error caching rate:', 'Database not initialized');

    expect(await client.testConnection('EUR')).toMatchObject({ success: true, rate: rateOf('EUR', '2026-12-14') });
    const range = await client.fetchMidRateRange('USD', '2026-12-07', '2026-12-11');
    expect(range.map((r) => r.date)).toEqual(['2026-12-07', '2026-12-08', '2026-12-09', '2026-12-10', '2026-12-11']);
    expect(nbp.requests.length).toBe(3);
  });
});

describe('quotes', () => {
  it('downloads a missing past rate once, stores it in one announced write, then answers from storage', async () => {
    const { quotes, client, db, announced } = await openPage(MONDAY_MORNING);
    const wednesday = { rate: String(rateOf('USD', '2026-12-09')), date: '2026-12-09' };
    expect(await quotes.fxQuoteAt('USD', '2026-12-09', client)).toEqual(wednesday);
    expect(nbp.requests).toEqual([pathOf('USD', '2026-11-29', '2026-12-09')]);
    expect(db.getRelataDb().count(db.fxHistory, { currency: 'USD' })).toBe(8);
    expect(announced.count).toBe(1);

    expect(await quotes.fxQuoteAt('USD', '2026-12-09', client)).toEqual(wednesday);
    expect(await quotes.fxMidBefore('USD', '2026-12-10', client)).toEqual(wednesday);
    expect(await quotes.fxMidAt('GBp', '2026-12-09', client)).toBe(String(rateOf('GBP', '2026-12-09') / 100));
    expect(nbp.requests.length).toBe(2);
    expect(announced.count).toBe(2);
  });

  it('falls back to a rate stored in the last week when today’s cannot be fetched', async () => {
    const { quotes, client } = await openPage(MONDAY_MORNING);
    await quotes.fxQuoteAt('EUR', '2026-12-11', client);
    nbp.mode = 'error';
    expect(await quotes.currentFxRate('EUR', client)).toBe(String(rateOf('EUR', '2026-12-11')));
    await expect(quotes.currentFxRate('CHF', client)).rejects.toThrow('Brak kursu NBP CHF');
  });

  it('dates a cached rate by the local day of its own time across a clock change', async () => {
    // Warsaw: summer time ends at 2026-10-25T01:00Z.
    const clocksBack = Date.parse('2026-10-25T01:00:00Z');
    vi.spyOn(Date.prototype, 'getTimezoneOffset').mockImplementation(function (this: Date) {
      return this.getTime() < clocksBack ? -120 : -60;
    });
    // Monday 26 October, 10:00 local: rates stored from 19 October on count.
    const { quotes, client, db } = await openPage('2026-10-26T09:00:00Z');
    // Written at 00:30 local time on 19 October: still 18 October in UTC, and at today's offset.
    const written = Date.parse('2026-10-18T22:30:00Z');
    await db.relataMutate((r) =>
      r.insert(db.marketCache, { ticker: 'CHFPLN=X', price: 4.61, currency: 'PLN', timestamp: written }),
    );
    nbp.mode = 'error';
    expect(await quotes.currentFxRate('CHF', client)).toBe('4.61');

    // The page finds the change to the millisecond.
    const { localOffsetChanges } = await import('../dates/dates');
    const span = [clocksBack - 5 * HOUR, clocksBack + 5 * HOUR] as const;
    expect(localOffsetChanges(...span)).toEqual([
      { from: span[0], offsetMinutes: 120 },
      { from: clocksBack, offsetMinutes: 60 },
    ]);
  });

  it('asks an own ranged source for history the store cannot prove complete', async () => {
    const { quotes, db } = await openPage(MONDAY_MORNING);
    const now = Date.parse(MONDAY_MORNING);
    await db.relataMutate((r) =>
      r.insert(db.priceHistory, { ticker: 'ACME', date: '2026-11-20', close: 10, currency: 'USD', source: 'sync' }),
    );
    // Priced by no source: only the last ten days count.
    expect(await quotes.historicalClose('ACME', '2026-12-10', undefined, now)).toBeNull();
    // A whole-sheet source: the newest stored close however old.
    expect(await quotes.historicalClose('ACME', '2026-12-10', { kind: 'own', ranged: false }, now)).toEqual({
      close: '10',
      currency: 'USD',
      date: '2026-11-20',
    });

    const loadHistory = vi.fn(async () => [
      { date: '2026-12-08', close: 11.5, currency: 'USD' },
      { date: '2026-12-09', close: 12.25, currency: 'USD' },
    ]);
    const ranged = { kind: 'own', ranged: true, loadHistory };
    expect(await quotes.historicalClose('ACME', '2026-12-10', ranged, now)).toEqual({
      close: '12.25',
      currency: 'USD',
      date: '2026-12-09',
    });
    expect(loadHistory).toHaveBeenCalledWith('2026-11-30', '2026-12-10');
    expect(await quotes.historicalClose('ACME', '2026-12-10', { kind: 'own', ranged: true }, now)).toBeNull();
    expect(quotes.hasPriceHistory('ACME')).toBe(true);

    await expect(quotes.historicalClose('ACME', '2026-12-14', undefined, now)).rejects.toThrow(
      'Historical quote requested for 2026-12-14, which is not a completed day',
    );
  });
});
