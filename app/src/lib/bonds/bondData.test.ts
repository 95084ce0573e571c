import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import { startFakeMaker, type FakeMaker } from '../../../tests/fakes/nbp-server.mjs';

let maker: FakeMaker;
beforeEach(async () => {
  maker = await startFakeMaker('http://127.0.0.1:9');
  vi.stubEnv('VITE_MAKER_ORIGIN', maker.origin);
});
afterEach(async () => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  await maker.close();
});

const NOON = Date.parse('2026-12-10T12:00:00Z');
const HOUR = 3_600_000;
const BOND_PATH = '/data/bond-series.json';

async function openPage({ demo = false, storage = new MemoryStorage() } = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const modules = await freshModules(storage);
  if (demo) modules.environment.enterDemoMode();
  await modules.db.initializeDatabase();
  const [bonds, log] = await Promise.all([import('./bondData'), import('../network/networkLog')]);
  const setting = (key: string) => modules.db.getRelataDb().first(modules.db.appSettings, { key })?.value ?? null;
  const fileDated = (asOf: string) => JSON.stringify({ ...bonds.bondDataBuiltIn(), asOf, extra: 'dropped' });
  return { ...modules, bonds, log, storage, warnings, setting, fileDated };
}

const bondRequests = () => maker.requests.filter((path) => path === BOND_PATH).length;

describe('the daily bond data check', () => {
  it('stores a newer file with its stamp, makes it active, and skips the download for a day', async () => {
    const page = await openPage();
    expect(page.bonds.BOND_DATA_URL).toBe(`${maker.origin}${BOND_PATH}`);
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
    maker.bondFile = page.fileDated('2026-12-01');

    await page.bonds.syncBondData(NOON);
    expect(bondRequests()).toBe(1);
    expect(page.bonds.getBondDataAsOf()).toBe('2026-12-01');
    expect(page.setting('bond_data_checked_at')).toBe(String(NOON));
    const stored = JSON.parse(page.setting('bond_data_file') ?? 'null');
    expect(stored.asOf).toBe('2026-12-01');
    expect(stored.extra).toBeUndefined();
    expect(page.log.listNetworkLogs()).toMatchObject([{ purpose: 'bond-data', statusCode: 200, error: null }]);

    for (const later of [HOUR, 23 * HOUR]) await page.bonds.syncBondData(NOON + later);
    expect(bondRequests()).toBe(1);
    maker.bondFile = page.fileDated('2026-12-11');
    await page.bonds.syncBondData(NOON + 25 * HOUR);
    expect([bondRequests(), page.bonds.getBondDataAsOf()]).toEqual([2, '2026-12-11']);

    // The next start reads the stored file back.
    await page.db.flushSave();
    const next = await openPage({ storage: new MemoryStorage(page.storage.stored) });
    expect(next.bonds.getBondDataAsOf()).toBe('2026-11-02');
    next.bonds.loadStoredBondData();
    expect(next.bonds.getBondDataAsOf()).toBe('2026-12-11');
    expect(next.bonds.readStoredBondData()?.asOf).toBe('2026-12-11');
  });

  it.each([
    ['404', () => Object.assign(maker, { bondFile: null }), null],
    ['not JSON', () => Object.assign(maker, { bondFile: '<html>' }), '[BONDS] The published bond data file is not JSON, ignored'],
    [
      'after tomorrow',
      (file: string) => Object.assign(maker, { bondFile: file }),
      '[BONDS] The published bond data is dated 2026-12-12, after tomorrow: ignored',
    ],
  ] as const)('stamps a check that brings nothing usable (%s)', async (_, serve, warning) => {
    const page = await openPage();
    serve(page.fileDated('2026-12-12'));
    await page.bonds.syncBondData(NOON);
    expect(page.setting('bond_data_checked_at')).toBe(String(NOON));
    expect(page.setting('bond_data_file')).toBeNull();
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
    if (warning) expect(page.warnings).toHaveBeenCalledWith(warning);
  });

  it('gives up a hung download after the time limit without stamping, so the next check asks again', async () => {
    const page = await openPage();
    expect(page.bonds.BOND_DATA_TIMEOUT_MS).toBe(10_000);
    maker.bondHang = true;
    await page.bonds.syncBondData(NOON, { timeoutMs: 100 });
    expect(page.warnings).toHaveBeenCalledWith('[BONDS] Bond data check failed, retried at the next start', expect.any(Error));
    expect(page.setting('bond_data_checked_at')).toBeNull();
    expect(page.log.listNetworkLogs()).toMatchObject([{ purpose: 'bond-data', error: 'timeout' }]);

    maker.bondHang = false;
    maker.bondFile = page.fileDated('2026-12-01');
    await page.bonds.syncBondData(NOON + HOUR);
    expect([bondRequests(), page.bonds.getBondDataAsOf()]).toEqual([2, '2026-12-01']);
  });

  it('stops reading a file that never ends, refuses it as too large and stamps the check', async () => {
    const page = await openPage();
    maker.bondFlood = true;
    await page.bonds.syncBondData(NOON, { timeoutMs: 3000 });
    expect(page.warnings).toHaveBeenCalledWith(
      `[BONDS] The published bond data file is larger than 4 MiB (more than ${page.bonds.BOND_DATA_MAX_BYTES} bytes), ignored`,
    );
    expect(page.setting('bond_data_checked_at')).toBe(String(NOON));
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
  });

  it('never asks in demo mode', async () => {
    const page = await openPage({ demo: true });
    maker.bondFile = page.fileDated('2026-12-01');
    await page.bonds.syncBondData(NOON);
    expect(bondRequests()).toBe(0);
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
  });

  it('checks at once and again an interval after each check until stopped', async () => {
    const page = await openPage();
    maker.bondHang = true; // every check fails, so none is stamped and each one asks
    const stop = page.bonds.startBondDataSync(20, { timeoutMs: 30 });
    await vi.waitFor(() => expect(bondRequests()).toBeGreaterThanOrEqual(2), { timeout: 5000 });
    stop();
    const asked = bondRequests();
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(bondRequests()).toBe(asked);
  });
});

describe('the stored file, left by the start-up to be read when needed', () => {
  /** A page whose database holds a downloaded file dated 2026-12-11, checked a day and an hour after NOON. */
  async function storedFilePage() {
    const first = await openPage();
    maker.bondFile = first.fileDated('2026-12-11');
    await first.bonds.syncBondData(NOON + 25 * HOUR);
    await first.db.flushSave();
    const page = await openPage({ storage: new MemoryStorage(first.storage.stored) });
    page.bonds.expectStoredBondData();
    return page;
  }

  it.each([
    ['a net worth', async () => (await import('../valuation/netWorth')).calculateNetWorth({ now: NOON + 50 * HOUR })],
    ['the returns', async () => (await import('../returns/performance')).readPerformance(null, 'ALL', NOON + 50 * HOUR)],
  ])('is read before %s values bonds', async (_, compute) => {
    const page = await storedFilePage();
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
    await compute();
    expect(page.bonds.getBondDataAsOf()).toBe('2026-12-11');
  });

  it('is read before a download is compared with the active data: an older file does not replace it', async () => {
    const page = await storedFilePage();
    maker.bondFile = page.fileDated('2026-12-05');
    await page.bonds.syncBondData(NOON + 50 * HOUR);
    expect(bondRequests()).toBe(2);
    expect([page.bonds.getBondDataAsOf(), page.bonds.readStoredBondData()?.asOf]).toEqual(['2026-12-11', '2026-12-11']);
  });
});

describe('the override', () => {
  it('is refused when invalid and loses to newer built-in data', async () => {
    const page = await openPage();
    const data = page.bonds.bondDataBuiltIn()!;
    expect(() => page.bonds.setBondDataOverride({ ...data, asOf: '2026-02-30x' })).toThrow('Invalid bond data file');
    page.bonds.setBondDataOverride({ ...data, asOf: '2026-10-01' });
    expect(page.bonds.getBondDataAsOf()).toBe('2026-11-02');
    page.bonds.setBondDataOverride({ ...data, asOf: '2027-01-04' });
    expect(page.bonds.getBondData()?.asOf).toBe('2027-01-04');
    const check = page.bonds.bondDataFileSchema({ ...data, series: { COI0127: { ...data.series.COI0127, model: 'CAPITALIZING' } } });
    expect(check.problems).toEqual([{ path: 'series.COI0127.model', message: 'Model CAPITALIZING does not match type COI' }]);
  });
});

describe('the built-in bond pattern', () => {
  it('matches the five types the table holds, in any letter case, and no other bond type', async () => {
    const { hasBuiltInBondData, isTreasuryBondTicker } = await import('../prices/priceRouting');
    for (const ticker of ['EDO0127', 'coi0127', 'Tos0127', 'ROS0132', 'ROD1238']) expect(hasBuiltInBondData(ticker)).toBe(true);
    for (const ticker of ['DOR0127', 'ROR0127', 'OTS0127', 'EDO012', 'EDO01270', 'XEDO0127']) expect(hasBuiltInBondData(ticker)).toBe(false);
    expect(isTreasuryBondTicker('DOR0127')).toBe(true);
  });
});
