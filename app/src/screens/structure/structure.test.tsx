// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

vi.setConfig({ testTimeout: 60_000 });
afterEach(cleanup);

const pln = (amount: string) => ({ amount, currency: 'PLN' });

async function loaded() {
  const modules = await freshModules(new MemoryStorage());
  await modules.client.loadCore();
  return { ...(await import('./groupAllocation')), ...(await import('./AllocationBars')) };
}

describe('groupAllocation', () => {
  it('labels each dimension, keeps "Nieprzypisane" last and sets the items against the net worth', async () => {
    const { groupAllocation, formatShare } = await loaded();
    const sources = {
      assetTypes: { STOCK: pln('500'), ETF: pln('300'), CASH: pln('200') },
      currencies: { PLN: pln('700'), USD: pln('300') },
      dimensions: { region: { Nieprzypisane: pln('900'), EU: pln('100') } },
    };
    const types = groupAllocation('typ', sources, pln('1000'));
    expect(types.definition.label).toBe('Typ aktywów');
    expect(types.items.map((i) => [i.label, i.percentage])).toEqual([
      ['Akcje', '50'],
      ['ETF', '30'],
      ['Gotówka', '20'],
    ]);
    expect(groupAllocation('waluta', sources, pln('1000')).items.map((i) => i.label)).toEqual(['PLN', 'USD']);
    const region = groupAllocation('region', sources, pln('1000'));
    expect(region.items.map((i) => i.label)).toEqual([region.items[0]!.label, 'Nieprzypisane']);
    expect(region.isEmpty).toBe(false);
    expect(groupAllocation('klasa', sources, pln('1000'))).toMatchObject({ items: [], isEmpty: true });
    // Thirds: each share is rounded on its own, so they add up to 99.99.
    const thirds = groupAllocation('waluta', { ...sources, currencies: { PLN: pln('1'), USD: pln('1'), EUR: pln('1') } }, pln('3'));
    expect(thirds.items.map((i) => formatShare(i.percentage))).toEqual(['33.33%', '33.33%', '33.33%']);
  });
});

describe('AllocationBars', () => {
  it('shows "Brak danych" without items', async () => {
    const { AllocationBars } = await loaded();
    render(<AllocationBars title="Region" items={[]} />);
    expect(screen.getByText('Brak danych')).toBeTruthy();
  });

  it('prints the share with two decimals, clamps the bar to 0–100 % and reads out the share itself', async () => {
    const { AllocationBars, barWidth } = await loaded();
    render(
      <AllocationBars
        title="Typ aktywów"
        items={[
          { label: 'Akcje', amount: pln('1500'), percentage: '150' },
          { label: 'Gotówka', amount: pln('-500'), percentage: '-50' },
          { label: 'ETF', amount: pln('12.5'), percentage: '1.25' },
        ]}
      />,
    );
    expect(screen.getAllByTestId('allocation-share').map((e) => e.textContent)).toEqual(['150.00%', '-50.00%', '1.25%']);
    expect(screen.getAllByRole('meter').map((m) => m.getAttribute('aria-valuenow'))).toEqual(['100', '0', '1.25']);
    // A screen reader reads the meter's value: the share itself, not the clamped width of its bar.
    expect(screen.getAllByRole('meter').map((m) => m.getAttribute('aria-valuetext'))).toEqual(['150.00%', '-50.00%', '1.25%']);
    expect([barWidth('abc'), barWidth('100.01'), barWidth('-0.01')]).toEqual([0, 100, 0]);
  });
});
