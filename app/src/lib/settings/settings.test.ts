import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

afterEach(() => {
  vi.restoreAllMocks();
  delete process.env.TZ;
});

async function openPage() {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const announced = { count: 0 };
  modules.db.dbEvents.addEventListener('db-updated', () => (announced.count += 1));
  return { ...modules, announced };
}

describe('settings wrappers', () => {
  it('write through the write entry point and announce; refuse invalid values without writing', async () => {
    const { db, announced } = await openPage();
    await db.setAutoLockMinutes(5);
    expect([db.getAutoLockMinutes(), announced.count]).toEqual([5, 1]);

    const refusal = db.setAutoLockMinutes(7);
    await expect(refusal).rejects.toMatchObject({ code: 'validation', message: 'Nieobsługiwany czas blokady' });
    expect([db.getAutoLockMinutes(), announced.count]).toEqual([5, 1]);

    expect(await db.setBenchmarkTicker('  iwda.as ')).toBe('IWDA.AS');
    await expect(db.setBenchmarkTicker('edo0135')).rejects.toThrow(
      'Obligacje skarbowe nie mają notowań — wybierz indeks lub ETF',
    );
    await db.setDisplaySettings({ ...db.DEFAULT_DISPLAY_SETTINGS, nav: { rebalancing: false, dividends: true } });
    expect(db.getDisplaySettings().nav).toEqual({ rebalancing: false, dividends: true });
    expect(announced.count).toBe(3);
  });

  it('read the route as direct with no database, and keep the shared defaults unchangeable', async () => {
    const { db } = await freshModules(new MemoryStorage());
    expect(db.getFxSource()).toBe('direct');
    expect(() => db.getAutoLockMinutes()).toThrow('Relata not initialized');
    expect(() => (db.DEFAULT_PORTFOLIO_VIEW.types as string[]).push('ETF')).toThrow(TypeError);
    expect(db.BENCHMARK_PRESETS.map((p) => p.ticker)).toEqual(['IWDA.AS', 'SSAC.AS', 'CSPX.AS', 'SPOL.L', 'ETFBW20TR.WA']);
  });

  it('offer the benchmark rules as a form schema with the messages in rule order', async () => {
    const { db } = await openPage();
    expect(db.benchmarkTickerSchema.parse(' spol.l ')).toBe('SPOL.L');
    const failed = db.benchmarkTickerSchema.safeParse('manual_' + 'X'.repeat(20));
    expect(failed.success ? [] : failed.error.issues.map((issue) => issue.message)).toEqual([
      'Aktywo ręczne nie może być benchmarkiem',
      'Ticker może mieć 1–20 znaków: litery, cyfry oraz . ^ = -',
    ]);
  });
});

describe('dates', () => {
  it.each([
    // 00:30 on 2 March in Warsaw is still 1 March in UTC: the cut-off is the earlier day.
    ['Europe/Warsaw', '2024-03-01T23:30:00Z', '2024-03-02', '2024-03-01', '2024-03-01'],
    // 21:00 on 1 March in New York is already 2 March in UTC.
    ['America/New_York', '2024-03-02T02:00:00Z', '2024-03-01', '2024-03-02', '2024-03-01'],
    // Summer time: Warsaw is two hours east.
    ['Europe/Warsaw', '2024-07-01T22:30:00Z', '2024-07-02', '2024-07-01', '2024-07-01'],
  ])('in %s at %s: local %s, UTC %s, cut-off %s', async (zone, instant, local, utc, cutoff) => {
    const { db } = await openPage();
    process.env.TZ = zone;
    const moment = Date.parse(instant);
    expect([db.todayLocal(moment), db.toIsoDate(moment), db.historyCutoffDate(moment)]).toEqual([local, utc, cutoff]);
  });

  it('answer the platform’s failures: NaN for a non-date, a range error for a non-time', async () => {
    const { db } = await openPage();
    expect(db.parseIsoDate('2024-02-30')).toBeNaN();
    expect(db.parseIsoDate('2024-02-29')).toBe(Date.UTC(2024, 1, 29));
    expect(db.addDays('2024-03-31', -31)).toBe('2024-02-29');
    expect(() => db.toIsoDate(Number.NaN)).toThrow(RangeError);
    expect(() => db.toIsoDate(8.64e15 + 1)).toThrow(new RangeError('Invalid time value'));
  });

  it.each([1e20, -1e20, Number.MAX_VALUE])('fail with the range error for the moment %s', async (moment) => {
    const { db } = await openPage();
    const invalid = new RangeError('Invalid time value');
    expect(() => db.toIsoDate(moment)).toThrow(invalid);
    expect(() => db.todayLocal(moment)).toThrow(invalid);
    expect(() => db.historyCutoffDate(moment)).toThrow(invalid);
    expect(() => db.addDays('2024-01-01', moment)).toThrow(invalid);
  });
});
