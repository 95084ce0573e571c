// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SaveStatus } from '../lib/db/service';
import type { ProtectionKeyState } from '../lib/protection/envelope';

const db = vi.hoisted(() => ({
  status: 'ok' as SaveStatus,
  events: new EventTarget(),
  retries: 0,
  flushes: 0,
}));
vi.mock('../lib/db/service', () => ({
  dbEvents: db.events,
  getSaveStatus: () => db.status,
  retrySaveNow: () => void db.retries++,
  flushSave: async () => void db.flushes++,
  isStorageUsable: () => true,
  cancelSaveRetry: () => {},
  // The display settings are read once the database is open; these tests never open one.
  isDatabaseInitialized: () => false,
  onOtherWindowChange: () => () => {},
  getDatabaseReadyPromise: () => new Promise(() => {}),
  // The backup reminder reads nothing while no database is open.
  isDatabaseReady: () => false,
}));

const { setKeyState } = await import('../lib/db/keyState');
const { setPlatform, webPlatform } = await import('../lib/platform/platform');
const { AppLayout } = await import('./AppLayout');

function setStatus(next: SaveStatus) {
  db.status = next;
  act(() => void db.events.dispatchEvent(new Event('save-status-changed')));
}

let reloads = 0;
beforeEach(() => {
  Object.assign(db, { status: 'ok', retries: 0, flushes: 0 });
  reloads = 0;
  setKeyState(null);
  setPlatform({ ...webPlatform, reloadPage: () => void reloads++ });
  render(
    <MemoryRouter>
      <AppLayout />
    </MemoryRouter>,
  );
});
afterEach(() => {
  cleanup();
  delete globalThis.__VEXILOR_NATIVE__;
});

describe('save-status banner', () => {
  it('follows the status: nothing while saves work, the failure with a retry, the warning without storage', () => {
    expect(screen.queryByRole('alert')).toBeNull();
    setStatus('failed');
    expect(screen.getByRole('alert').querySelector('p')?.textContent).toBe(
      'Ostatnie zmiany nie zostały zapisane w przeglądarce. Ponawiam próbę — zrób eksport kopii, jeśli to się powtarza.',
    );
    const retry = screen.getByRole('button', { name: 'Spróbuj zapisać teraz' });
    fireEvent.click(retry);
    fireEvent.click(retry);
    expect(db.retries).toBe(2);

    setStatus('disabled');
    expect(screen.getByRole('alert').textContent).toBe(
      'Ta przeglądarka nie pozwala zapisywać danych — wszystko zniknie po zamknięciu karty. Zrób eksport kopii w Ustawieniach.',
    );
    expect(screen.getByRole('link', { name: 'Ustawieniach' }).getAttribute('href')).toBe('/settings');
    setStatus('ok');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('names the file on this device inside the desktop shell', () => {
    globalThis.__VEXILOR_NATIVE__ = true;
    setStatus('failed');
    expect(screen.getByRole('alert').textContent).toContain('nie zostały zapisane w pliku na tym urządzeniu. Ponawiam');
  });
});

describe('lock button', () => {
  it('appears as soon as protection is switched on and locks once however often it is pressed', async () => {
    expect(screen.queryByRole('button', { name: 'Zablokuj' })).toBeNull();
    // Only its presence matters here: nothing is sealed or opened.
    setKeyState({} as ProtectionKeyState);
    act(() => void db.events.dispatchEvent(new Event('protection-changed')));
    const lock = screen.getByRole('button', { name: 'Zablokuj' });
    await act(async () => {
      fireEvent.click(lock);
      fireEvent.click(lock);
    });
    expect([db.flushes, reloads]).toEqual([1, 1]);
  });
});
