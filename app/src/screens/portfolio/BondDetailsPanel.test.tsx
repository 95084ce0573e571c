// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import type { BondDetails } from './BondDetailsPanel';

vi.setConfig({ testTimeout: 60_000 });
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const NOW = Date.parse('2025-12-06T10:00:00Z');

describe('BondDetailsPanel', () => {
  it('shows the period of the total from the net worth, for a bond ticker imported in lower case', async () => {
    const { db } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    await db.relataMutate((r) => {
      r.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      r.insert(db.assets, { id: 'edo', ticker: 'edo0134', name: 'EDO', type: 'BOND', managementMode: 'GLOBAL' });
      r.insert(db.transactions, {
        id: 'b',
        assetId: 'edo',
        accountId: 'k',
        type: 'BUY',
        date: Date.parse('2024-02-01T00:00:00Z'),
        quantity: 10,
        price: 100,
        currency: 'PLN',
        fxRate: 1,
        fee: 0,
      });
    });
    const { calculateNetWorth } = await import('../../lib/valuation/netWorth');
    const market = { getLatestPrice: vi.fn(() => Promise.reject(new Error('a bond has no market price'))) };
    const breakdown = await calculateNetWorth({ market, now: NOW, today: '2025-12-06' });
    expect(market.getLatestPrice).not.toHaveBeenCalled();
    const details = breakdown.bondDetails.edo as BondDetails | undefined;
    expect(details).toMatchObject({ status: 'OK', period: 2, periodsTotal: 10 });

    const { BondDetailsPanel } = await import('./BondDetailsPanel');
    render(<BondDetailsPanel details={details!} />);
    expect(screen.getByText('Okres').nextSibling?.textContent).toBe('2 z 10');
  });

  it('says why a bond is not fully valued and which lines its status leaves out', async () => {
    const { BondDetailsPanel } = await import('./BondDetailsPanel');
    const pln = (amount: string) => ({ amount, currency: 'PLN' });
    const base: BondDetails = {
      status: 'OK',
      period: 3,
      periodsTotal: 4,
      rate: '6.5',
      missingPeriod: null,
      accrued: pln('12.3'),
      fee: pln('7'),
      grossValue: pln('1012.3'),
      netValue: pln('1005.3'),
      dataAsOf: '2026-11-02',
      unrecordedPayouts: [{ date: '2026-06-09', amount: pln('58') }],
    };
    const cases: [Partial<BondDetails>, string[]][] = [
      [
        {},
        [
          'Okres3 z 4',
          'Oprocentowanie6,50%',
          'Narosłe odsetki12,30 zł',
          'Opłata za wcześniejszy wykup7,00 zł',
          'Wartość brutto1012,30 zł',
          'Wartość netto1005,30 zł',
          'wypłata odsetek 09.06.2026: 58,00 zł — brak zarejestrowanej transakcji',
          'dane MF z dnia 02.11.2026',
        ],
      ],
      [
        { status: 'MISSING_RATE', rate: null, missingPeriod: 3, unrecordedPayouts: [], dataAsOf: null },
        ['brak stopy okresu 3', 'Okres3 z 4', 'Narosłe odsetki12,30 zł', 'Opłata za wcześniejszy wykup7,00 zł', 'Wartość brutto1012,30 zł', 'Wartość netto1005,30 zł'],
      ],
      [{ status: 'UNKNOWN_SERIES', period: null, periodsTotal: null, rate: null, unrecordedPayouts: [] }, ['brak danych serii', 'Wartość netto1005,30 zł', 'dane MF z dnia 02.11.2026']],
      [{ status: 'MATURED', unrecordedPayouts: [], dataAsOf: null }, ['wykupiona — zarejestruj sprzedaż', 'Okres3 z 4', 'Oprocentowanie6,50%', 'Narosłe odsetki12,30 zł', 'Opłata za wcześniejszy wykup7,00 zł', 'Wartość brutto1012,30 zł', 'Wartość netto1005,30 zł']],
    ];
    for (const [change, lines] of cases) {
      const { container, unmount } = render(<BondDetailsPanel details={{ ...base, ...change }} />);
      const shown = [...container.querySelectorAll('[data-testid="bond-panel"] > div')].map((d) => d.textContent?.replace(/\u00a0/g, ' '));
      expect(shown, change.status).toEqual(lines);
      unmount();
    }
  });
});

