// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import { UI_TEXTS } from '../../ui/texts';

vi.setConfig({ testTimeout: 60_000 });
afterEach(() => cleanup());

const PLN = (amount: string) => ({ amount, currency: 'PLN' });

describe('ContributionsCard', () => {
  it('gives the keyboard the hint behind "przybliżone", not the pointer alone', async () => {
    // Its amounts are formatted by the core's Money.
    await (await freshModules(new MemoryStorage())).client.loadCore();
    const { ContributionsCard } = await import('./ContributionsCard');
    render(
      <ContributionsCard
        contributions={{
          result: {
            contributed: PLN('1000'),
            contributedReal: PLN('1300'),
            gain: PLN('100'),
            gainReal: PLN('-200'),
            simpleReturn: '0.1',
            simpleReturnAnnualized: null,
            realReturn: '-0.15',
            realReturnAnnualized: null,
            realApproximate: true,
            cpiThrough: '2026-09',
            cpiEstimated: false,
            missing: null,
            since: '2015-03-02',
          },
          quality: 'exact',
          gaps: [],
        }}
        forced={false}
        onForceShow={() => {}}
      />,
    );
    const approximate = screen.getByRole('button', { name: 'przybliżone' });
    act(() => approximate.focus());
    expect((await screen.findByRole('tooltip')).textContent).toBe(UI_TEXTS.PL.DASHBOARD.CONTRIBUTIONS.APPROXIMATE_HINT);
  });
});
