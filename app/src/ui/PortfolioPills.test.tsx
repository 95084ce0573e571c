// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { PortfolioPills } from './PortfolioPills';

afterEach(cleanup);

/** WCAG's contrast ratio of two colours given as #rrggbb or rgb(r, g, b). */
function contrast(a: string, b: string): number {
  const luminance = (c: string) => {
    const channels = c.startsWith('#') ? [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)) : (c.match(/\d+/g) ?? []).map(Number);
    const [r = 0, g = 0, bl = 0] = channels.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

describe('PortfolioPills', () => {
  // The sub-portfolio's own colour fills the chosen pill: its name must stay readable on any colour
  // the user picks, light or dark, in either theme.
  it.each(['#3b82f6', '#ffff00', '#1e3a8a', '#FFFFFF', '#000000', '#808080'])(
    'the chosen pill filled with %s keeps its name at AA contrast',
    (color) => {
      render(
        <PortfolioPills subPortfolios={[{ id: 's', name: 'Emerytura', color } as never]} selectedId="s" onSelect={() => {}} />,
      );
      const pill = screen.getByTestId('pill-s');
      expect(pill.style.backgroundColor).not.toBe('');
      expect(pill.style.color).not.toBe('');
      expect(contrast(pill.style.color, pill.style.backgroundColor)).toBeGreaterThanOrEqual(4.5);
    },
  );
});
