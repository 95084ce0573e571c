import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import { startFakeNbp, type FakeNbp } from '../../../tests/fakes/nbp-server.mjs';

let nbp: FakeNbp;
beforeAll(async () => {
  nbp = await startFakeNbp();
});
afterAll(() => nbp.close());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete process.env.TZ;
});

async function openPage({ open = true, demo = false } = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  if (demo) modules.environment.enterDemoMode();
  if (open) await modules.db.initializeDatabase();
  const log = await import('./networkLog');
  const seen = { 'db-updated': 0, 'network-log-updated': 0 };
  for (const name of Object.keys(seen) as (keyof typeof seen)[])
    modules.db.dbEvents.addEventListener(name, () => (seen[name] += 1));
  return { ...modules, log, seen };
}

const day = (date: string) => `${nbp.origin}/api/exchangerates/rates/a/USD/${date}/?format=json`;
const brief = (rows: { url: string; method: string; statusCode: number | null; error: string | null; hasSecret: number }[]) =>
  rows.map(({ url, method, statusCode, error, hasSecret }) => ({ url, method, statusCode, error, hasSecret }));

describe('loggedFetch', () => {
  it('hands back every response and failure unchanged and records each request, masking the secret', async () => {
    const { log, seen } = await openPage();
    const started = Date.now();

    const ok = await log.loggedFetch(day('2026-12-11'), undefined, 'nbp-current-rate');
    expect([ok.status, (await ok.json()).rates[0].mid]).toEqual([200, nbp.mid('USD', '2026-12-11')]);
    const missing = await log.loggedFetch(day('2026-12-12'), { method: 'post' }, 'nbp-current-rate');
    expect(missing.status).toBe(404);
    await log.loggedFetch(`${day('2026-12-11')}&key=s3cr3t`, undefined, 'own-source-test', { secret: 's3cr3t' });

    const aborted = new AbortController();
    aborted.abort();
    await expect(log.loggedFetch(day('2026-12-11'), { signal: aborted.signal }, 'nbp-rate-history')).rejects.toMatchObject({
      name: 'AbortError',
    });
    // The platform's own message names the URL, secret and all; the caller still gets it whole.
    await expect(log.loggedFetch('http://bad host/?key=s3cr3t', undefined, 'own-source-price', { secret: 's3cr3t' })).rejects.toThrow(
      'http://bad host/?key=s3cr3t',
    );

    const thrown = new Error('refused for s3cr3t');
    vi.stubGlobal('fetch', () => Promise.reject(thrown));
    const secretOutsideUrl = log.loggedFetch('https://example.invalid/', { method: 'Put' }, 'feedback', { secret: 's3cr3t' });
    await expect(secretOutsideUrl).rejects.toBe(thrown);
    vi.stubGlobal('fetch', () => Promise.reject('plain text'));
    await expect(log.loggedFetch('https://example.invalid/', undefined, 'feedback')).rejects.toBe('plain text');

    const rows = log.listNetworkLogs().reverse();
    expect(brief(rows)).toEqual([
      { url: day('2026-12-11'), method: 'GET', statusCode: 200, error: null, hasSecret: 0 },
      { url: day('2026-12-12'), method: 'POST', statusCode: 404, error: null, hasSecret: 0 },
      { url: `${day('2026-12-11')}&key=***`, method: 'GET', statusCode: 200, error: null, hasSecret: 1 },
      { url: day('2026-12-11'), method: 'GET', statusCode: null, error: 'timeout', hasSecret: 0 },
      {
        url: 'http://bad host/?key=***',
        method: 'GET',
        statusCode: null,
        error: 'Failed to parse URL from http://bad host/?key=***',
        hasSecret: 1,
      },
      { url: 'https://example.invalid/', method: 'PUT', statusCode: null, error: 'refused for ***', hasSecret: 0 },
      { url: 'https://example.invalid/', method: 'GET', statusCode: null, error: 'plain text', hasSecret: 0 },
    ]);
    expect(rows.map((r) => r.purpose)).toEqual([
      'nbp-current-rate',
      'nbp-current-rate',
      'own-source-test',
      'nbp-rate-history',
      'own-source-price',
      'feedback',
      'feedback',
    ]);
    for (const row of rows) {
      expect(Number.isInteger(row.responseTime) && row.responseTime! >= 0).toBe(true);
      expect(row.timestamp % 1000).toBe(0);
      expect(row.timestamp).toBeGreaterThanOrEqual(Math.floor(started / 1000) * 1000);
    }
    // Each request is its own quiet write: the log page hears of it, user-data views do not.
    expect(seen).toEqual({ 'db-updated': 0, 'network-log-updated': 7 });
  });

  it('refuses every request in demo mode, logging the refusal', async () => {
    const { log } = await openPage({ demo: true });
    const before = nbp.requests.length;
    expect(log.isNetworkOffline()).toBe(true);
    await expect(log.loggedFetch(day('2026-12-11'), undefined, 'nbp-current-rate')).rejects.toThrow('demo: offline');
    expect(nbp.requests.length).toBe(before);
    expect(brief(log.listNetworkLogs())).toEqual([
      { url: day('2026-12-11'), method: 'GET', statusCode: null, error: 'demo: offline', hasSecret: 0 },
    ]);
    expect(log.offlineError().message).toBe('demo: offline');
  });
});

describe('the buffer before the database is ready', () => {
  const answered = () => vi.stubGlobal('fetch', () => Promise.resolve(new Response(null, { status: 204 })));

  it('keeps the newest 500 entries and stores them, oldest first, once the database is ready', async () => {
    const { db, log, seen } = await openPage({ open: false });
    answered();
    for (let n = 0; n < 501; n++) await log.loggedFetch(`https://example.invalid/?n=${n}`, undefined, 'bond-data');
    expect(log.listNetworkLogs()).toEqual([]);

    await db.initializeDatabase();
    const rows = log.listNetworkLogs();
    expect(rows.length).toBe(500);
    expect([rows.at(-1)?.url, rows[0]?.url]).toEqual(['https://example.invalid/?n=1', 'https://example.invalid/?n=500']);
    expect(seen).toEqual({ 'db-updated': 0, 'network-log-updated': 1 });
  });

  it('stores buffered entries with the next request, and puts them back when the insert fails', async () => {
    const { db, log } = await openPage({ open: false });
    answered();
    await log.loggedFetch('https://example.invalid/?n=1', undefined, 'bond-data');
    await db.initializeDatabase();

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = new Error('disk I/O error');
    vi.spyOn(db.RelataDb.prototype, 'call').mockImplementationOnce(() => {
      throw failure;
    });
    // The failed recording stays out of the caller's way.
    expect((await log.loggedFetch('https://example.invalid/?n=2', undefined, 'bond-data')).status).toBe(204);
    expect(warn).toHaveBeenCalledWith('[NETWORK] Failed to record request:', failure);
    expect(db.getRelataDb().count(db.networkLogs)).toBe(0);

    await log.loggedFetch('https://example.invalid/?n=3', undefined, 'bond-data');
    expect(log.listNetworkLogs().map((r) => r.url.slice(-3))).toEqual(['n=3', 'n=2', 'n=1']);
  });

  it('stores a request that ends while an import or a restore writes exactly once', async () => {
    const { db, log } = await openPage();
    answered();
    let finishJob: (() => void) | null = null;
    const job = db.writeInBackground(
      () => new Promise<boolean>((resolve) => (finishJob = () => resolve(false))),
      (wrote) => wrote,
    );
    // The job runs: the page's writes wait for it.
    await vi.waitFor(() => expect(finishJob).not.toBeNull());
    await log.loggedFetch('https://example.invalid/?during', undefined, 'bond-data');
    finishJob!();
    await job;
    await log.loggedFetch('https://example.invalid/?after', undefined, 'bond-data');
    expect(log.listNetworkLogs().map((r) => r.url.split('?')[1])).toEqual(['after', 'during']);
  });

  it('is emptied with the stored rows by clearing the log', async () => {
    const { db, log } = await openPage({ open: false });
    answered();
    await log.loggedFetch('https://example.invalid/?n=1', undefined, 'bond-data');
    await db.initializeDatabase();
    db.quietMutate((r) => r.insert(db.networkLogs, { timestamp: Math.floor(Date.now() / 1000), url: 'u', method: 'GET', purpose: 'x', hasSecret: 0 }));
    log.clearNetworkLogs();
    expect(log.listNetworkLogs()).toEqual([]);
  });
});

describe('listing', () => {
  it('prunes once per page, on the first listing', async () => {
    const { db, log } = await openPage();
    const oldRow = () => ({ timestamp: Math.floor(Date.now() / 1000) - 31 * 86400, url: 'old', method: 'GET', purpose: 'x', hasSecret: 0 });
    const relata = db.getRelataDb();
    db.quietMutate((r) => r.insert(db.networkLogs, oldRow()));
    expect(log.listNetworkLogs()).toEqual([]);
    expect(relata.count(db.networkLogs)).toBe(0);
    db.quietMutate((r) => r.insert(db.networkLogs, oldRow()));
    expect(log.listNetworkLogs()).toEqual([]);
    expect(relata.count(db.networkLogs)).toBe(1);
  });

  it('writes the CSV with each row’s local time and attributes proxied requests to their target', async () => {
    const { log } = await openPage();
    process.env.TZ = 'Europe/Warsaw';
    const proxied = `/api/proxy?url=${encodeURIComponent('https://api.nbp.pl/api/exchangerates/rates/a/USD/2026-07-01/')}`;
    const row = { id: 'a', method: 'GET', purpose: 'nbp-current-rate', statusCode: 200, responseTime: 12, error: null, hasSecret: 0 };
    const csv = log.networkLogsToCsv([
      { ...row, timestamp: Date.parse('2026-07-01T14:00:00Z'), url: proxied },
      { ...row, timestamp: Date.parse('2026-12-01T14:00:00Z'), url: 'https://example.invalid/"q"', statusCode: null },
    ]);
    expect(csv.split('\r\n').slice(1)).toEqual([
      `"2026-07-01 16:00:00";"NBP";"tak";"Bieżący kurs NBP";"GET";"200";"12";"";"${proxied}"`,
      '"2026-12-01 15:00:00";"example.invalid";"nie";"Bieżący kurs NBP";"GET";"";"12";"";"https://example.invalid/""q"""',
      '',
    ]);
    expect(log.purposeLabel('unknown-key')).toBe('unknown-key');
  });
});
