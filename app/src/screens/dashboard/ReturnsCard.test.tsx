// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PerformanceResult } from '../../lib/returns/performance';
import { ReturnsCard } from './ReturnsCard';

afterEach(() => cleanup());

const RESULT: PerformanceResult = {
  period: { id: 'ALL', start: '2024-01-02', end: '2024-06-30', days: 180, isShortened: false },
  twr: '0.05',
  twrAnnualized: null,
  mwr: '0.04',
  mwrAnnualized: null,
  startValue: { amount: '0', currency: 'PLN' },
  endValue: { amount: '1050', currency: 'PLN' },
  fallbacks: [],
  quality: 'approximate',
  priceGaps: [{ assetId: 'a', ticker: 'PKN', maxAgeDays: 12, historyFrom: '2024-01-02' }],
  missingFx: [],
  excludedBonds: [],
  leftOut: 0,
  twrNegativeOn: null,
  twrMissing: null,
  mwrMissing: null,
  flows: [],
};

describe('ReturnsCard', () => {
  // A screen reader announces an opened popover by its name: each one is named after its own title.
  it.each([
    ['returns-quality-lamp', 'Stan danych: niepełne lub w trakcie pobierania'],
    ['returns-quality-badge', 'Wynik przybliżony — część cen jest starsza niż 7 dni'],
  ])('names the popover opened by %s', (trigger, name) => {
    render(
      <ReturnsCard
        result={RESULT}
        status={{ level: 'yellow', items: [] }}
        loading={false}
        error={null}
        sourceless={[]}
        forced={false}
        forceShow={() => {}}
        period="ALL"
        onPeriodChange={() => {}}
        isSubPortfolio={false}
      />,
    );
    fireEvent.click(screen.getByTestId(trigger));
    expect(screen.getByRole('dialog', { name })).toBeTruthy();
  });
});
