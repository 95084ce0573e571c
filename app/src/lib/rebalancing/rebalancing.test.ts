import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

// Warsaw's clocks in 2025: summer time from 2025-03-30T01:00Z to 2025-10-26T01:00Z.
const SUMMER_FROM = Date.parse('2025-03-30T01:00:00Z');
const SUMMER_TO = Date.parse('2025-10-26T01:00:00Z');
const WINTER_NOW = Date.parse('2025-12-06T10:00:00Z');

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(Date.prototype, 'getTimezoneOffset').mockImplementation(function (this: Date) {
    const at = this.getTime();
    return at >= SUMMER_FROM && at < SUMMER_TO ? -120 : -60;
  });
});
afterEach(() => vi.restoreAllMocks());

describe('computeSession', () => {
  it('dates each cost lot by the offset of its own instant, not the offset of now', async () => {
    const { db } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    const rebalancing = await import('./rebalancing');
    expect(db.getRelataDb().call('rebalancing.lotsFrom')).toBeNull();
    // 00:30 local time on 15 July (summer): still 14 July in UTC and at the winter offset.
    const summerNight = Date.parse('2025-07-14T22:30:00Z');
    const winterNight = Date.parse('2025-01-14T23:30:00Z'); // 00:30 local on 15 January
    await db.relataMutate((r) => {
      r.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      r.insert(db.assets, { id: 'A', ticker: 'A', name: 'A', type: 'STOCK', managementMode: 'GLOBAL' });
      for (const [id, date] of [
        ['t1', winterNight],
        ['t2', summerNight],
      ] as const)
        r.insert(db.transactions, {
          id,
          assetId: 'A',
          accountId: 'k',
          type: 'BUY',
          date,
          quantity: 1,
          price: 100,
          fee: 0,
          currency: 'PLN',
          fxRate: 1,
        } as never);
    });
    expect(db.getRelataDb().call('rebalancing.lotsFrom')).toBe(winterNight);
    const answer = rebalancing.computeSession(rebalancing.SESSION_FORM_DEFAULTS, {}, {}, WINTER_NOW) as unknown as {
      input: { costLots: Record<string, { lots: { date: string }[] }> };
    };
    expect(answer.input.costLots['k|A']?.lots.map((lot) => lot.date)).toEqual(['2025-01-15', '2025-07-15']);

    // Typed letters recompute the session: the offsets of the years already probed are not probed again,
    // and a lot bought after a change of the clocks still takes its own offset.
    const probes = vi.mocked(Date.prototype.getTimezoneOffset);
    probes.mockClear();
    rebalancing.computeSession(rebalancing.SESSION_FORM_DEFAULTS, {}, {}, WINTER_NOW + 1000);
    expect(probes.mock.calls.length).toBeLessThan(10);
    const later = rebalancing.computeSession(rebalancing.SESSION_FORM_DEFAULTS, {}, {}, Date.parse('2026-07-01T10:00:00Z')) as unknown as {
      input: { costLots: Record<string, { lots: { date: string }[] }> };
    };
    expect(later.input.costLots['k|A']?.lots.map((lot) => lot.date)).toEqual(['2025-01-15', '2025-07-15']);
  });
});
