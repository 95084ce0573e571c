// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';

// Routing alone is under test: the screens stay in their loading state, as before a database opens.
vi.mock(import('../lib/db/service'), async (importOriginal) => ({
  ...(await importOriginal()),
  initializeDatabase: () => new Promise<void>(() => {}),
  getDatabaseReadyPromise: () => new Promise<void>(() => {}),
  isDatabaseInitializing: () => false,
  isDatabaseInitialized: () => false,
}));

const { AppRoutes } = await import('./AppRoutes');

const seen = { path: '', action: '' };
function LocationProbe() {
  const { pathname } = useLocation();
  const action = useNavigationType();
  useEffect(() => void Object.assign(seen, { path: pathname, action }));
  return null;
}

async function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoutes />
      <LocationProbe />
    </MemoryRouter>,
  );
  await act(async () => {});
}

const activeItems = () =>
  Array.from(screen.getByRole('navigation', { name: 'Menu główne' }).querySelectorAll('[aria-current="page"]'), (a) =>
    a.getAttribute('href'),
  );

afterEach(cleanup);

describe('routes', () => {
  it.each([
    ['/', 'screen-dashboard', 'Vexilor · Dashboard', ['/']],
    ['/portfolio', 'screen-portfolio', 'Vexilor · Portfel', ['/portfolio']],
    ['/portfolio/gotowka', 'screen-cash-ledger', 'Vexilor · Portfel', ['/portfolio']],
    ['/rebalancing', 'screen-rebalancing', 'Vexilor', ['/rebalancing']],
    ['/dividends', 'screen-dividends', 'Vexilor', ['/dividends']],
    ['/debug', 'screen-debug', 'Vexilor', []],
    ['/settings', 'screen-settings', 'Vexilor', ['/settings']],
    ['/settings/konta', 'screen-settings-konta', 'Vexilor', ['/settings']],
    ['/settings/ceny', 'screen-settings-ceny', 'Vexilor', ['/settings']],
    ['/settings/dane', 'screen-settings-dane', 'Vexilor', ['/settings']],
    ['/settings/wyglad', 'screen-settings-wyglad', 'Vexilor', ['/settings']],
    ['/settings/konserwacja', 'screen-settings-konserwacja', 'Vexilor', ['/settings']],
    ['/settings/o-vexiloru', 'screen-settings-o-vexiloru', 'Vexilor', ['/settings']],
    ['/settings/network-log', 'screen-network-log', 'Vexilor', ['/settings']],
    ['/settings/ceny/stan', 'screen-price-status', 'Vexilor', ['/settings']],
  ])('%s shows %s under the title %j', async (path, screenId, title, active) => {
    await renderAt(path);
    expect(screen.getByTestId(screenId)).toBeTruthy();
    expect(screen.getByTestId('header-title').textContent).toBe(title);
    expect(activeItems()).toEqual(active);
    expect(seen.path).toBe(path);
  });

  it.each([
    ['/settings/xyz', '/settings', 'screen-settings'],
    ['/settings/konta/extra', '/settings', 'screen-settings'],
  ])('%s leads to %s in place of its own entry', async (path, target, screenId) => {
    await renderAt(path);
    expect(screen.getByTestId(screenId)).toBeTruthy();
    expect({ ...seen }).toEqual({ path: target, action: 'REPLACE' });
  });

  it.each([
    ['/nieznana', 'Vexilor', []],
    ['/pomoc', 'Vexilor', []],
    // Below a menu item the item stays active, as on its other pages.
    ['/portfolio/xyz', 'Vexilor · Portfel', ['/portfolio']],
  ])('%s says it is not found and links to the dashboard', async (path, title, active) => {
    await renderAt(path);
    expect(screen.getByTestId('header-title').textContent).toBe(title);
    expect(screen.getByRole('heading', { name: 'Nie ma takiej strony' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Przejdź do dashboardu' }).getAttribute('href')).toBe('/');
    expect(activeItems()).toEqual(active);
    expect(seen.path).toBe(path);
  });
});
