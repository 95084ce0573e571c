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
});
