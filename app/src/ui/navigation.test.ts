import { describe, expect, it } from 'vitest';
import { filterNavItems, headerSubtitle, isNavItemActive, NAV_ITEMS, routePath } from './navigation';

describe('navigation', () => {
  it.each([
    [{ rebalancing: true, dividends: true }, ['/', '/portfolio', '/rebalancing', '/dividends', '/settings']],
    [{ rebalancing: false, dividends: true }, ['/', '/portfolio', '/dividends', '/settings']],
    [{ rebalancing: true, dividends: false }, ['/', '/portfolio', '/rebalancing', '/settings']],
    [{ rebalancing: false, dividends: false }, ['/', '/portfolio', '/settings']],
  ])('with nav flags %j shows %j', (nav, expected) => {
    expect(filterNavItems(NAV_ITEMS, nav).map((i) => i.to)).toEqual(expected);
  });

  it.each([
    ['/', '/', true],
    ['/portfolio', '/', false],
    ['/portfolio', '/portfolio', true],
    ['/portfolio/gotowka', '/portfolio', true],
    ['/portfolios', '/portfolio', false],
    ['/settings/network-log', '/settings', true],
    ['/settings/ceny/stan', '/settings', true],
    ['/debug', '/settings', false],
  ])('on %s the item %s is active: %s', (path, to, expected) => {
    expect(isNavItemActive(path, to)).toBe(expected);
  });

  it.each([
    ['/', 'Dashboard'],
    ['/portfolio', 'Portfel'],
    ['/portfolio/gotowka', 'Portfel'],
    ['/dividends', null],
    ['/rebalancing', null],
    ['/settings/ceny/stan', null],
    ['/debug', null],
    ['/nieznana', null],
  ])('on %s the header adds %j', (path, expected) => {
    expect(headerSubtitle(path)).toBe(expected);
  });

  // The router matches an address decoded and regardless of case; the menu and the header follow it.
  it.each([
    ['/%70ortfolio', '/portfolio', 'Portfel'],
    ['/Portfolio/Gotowka', '/portfolio', 'Portfel'],
    ['/SETTINGS/konta', '/settings', null],
    ['/portfolio%2Fgotowka', null, null],
    ['/%E2%82%AC', null, null],
    ['/portfolio/%E0%A4%A', '/portfolio', 'Portfel'],
    ['//', '/', 'Dashboard'],
    ['///', '/', 'Dashboard'],
    ['/portfolio//', '/portfolio', 'Portfel'],
    ['//portfolio', null, null],
  ])('the address %s shows the item %s active and the header adds %j', (path, active, subtitle) => {
    const shown = routePath(path);
    expect(NAV_ITEMS.filter((item) => isNavItemActive(shown, item.to)).map((item) => item.to)).toEqual(active ? [active] : []);
    expect(headerSubtitle(shown)).toBe(subtitle);
  });

  it('labels the dividends item from the text catalogue and carries the full label of a shortened one', () => {
    expect(NAV_ITEMS.map((i) => [i.label, i.shortLabel ?? null])).toEqual([
      ['Dashboard', null],
      ['Portfel', null],
      ['Rebalansowanie', 'Rebalans'],
      ['Dywidendy', null],
      ['Ustawienia', null],
    ]);
  });
});
