// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const state = vi.hoisted(() => ({
  enabled: false,
  available: true,
  minutes: 15,
  persistence: null as null | { resolve(answer: string): void },
}));

vi.mock('../../../lib/db/protection', () => ({
  getProtectionStatus: () => ({ enabled: state.enabled, available: state.available, mustSetNewPassword: false }),
  lockSession: vi.fn(),
}));
vi.mock('../../../lib/settings/settings', () => ({
  AUTO_LOCK_MINUTES_OPTIONS: [1, 5, 15, 30, 60],
  getAutoLockMinutes: () => state.minutes,
  setAutoLockMinutes: vi.fn(async () => {}),
}));
vi.mock('../../../lib/db/service', () => ({
  dbEvents: new EventTarget(),
  // The backup reminder of the storage card reads nothing while no database is open.
  onOtherWindowChange: () => () => {},
  isDatabaseReady: () => false,
  getStoragePersistence: () =>
    new Promise((resolve) => {
      state.persistence = { resolve };
    }),
}));

const { SecuritySection } = await import('./SecuritySection');
const { StorageInfoSection } = await import('./StorageInfoSection');

beforeEach(() => {
  Object.assign(state, { enabled: false, available: true, minutes: 15, persistence: null });
  globalThis.__VEXILOR_NATIVE__ = undefined;
});
afterEach(cleanup);

describe('the security card', () => {
  it('without persistent storage says protection is unavailable and offers neither switch nor select', () => {
    state.available = false;
    render(<SecuritySection />);
    const card = screen.getByTestId('security-section');
    expect(card.dataset.protection).toBe('unavailable');
    expect(card.textContent).toContain('Ochrona hasłem jest niedostępna: ta przeglądarka nie zapisuje danych trwale.');
    expect(screen.queryByTestId('enable-protection-btn')).toBeNull();
    expect(screen.queryByTestId('auto-lock-select')).toBeNull();
  });

  it('while off offers to switch protection on and says the data is readable in this profile', () => {
    render(<SecuritySection />);
    const card = screen.getByTestId('security-section');
    expect(card.dataset.protection).toBe('off');
    expect(card.textContent).toContain('Każdy, kto ma dostęp do tego urządzenia i profilu przeglądarki, może je odczytać.');
    expect(card.textContent).toContain(' Kopię chronioną hasłem wyeksportujesz po włączeniu ochrony.');
    expect(screen.getByTestId('enable-protection-btn').textContent).toBe('Włącz ochronę hasłem');
  });

  it('while on shows the auto-lock time in words and in the select, in the shell with its own texts', () => {
    Object.assign(state, { enabled: true, minutes: 60 });
    globalThis.__VEXILOR_NATIVE__ = true;
    render(<SecuritySection />);
    const card = screen.getByTestId('security-section');
    expect(card.dataset.protection).toBe('on');
    expect(card.textContent).toContain('(obecnie jest to 1 godzina). Możesz też zablokować go od razu przyciskiem „Zablokuj” w nagłówku.');
    expect(card.textContent).toContain('Dane są zapisane wyłącznie w pliku w folderze aplikacji na tym urządzeniu.');
    const select = screen.getByTestId('auto-lock-select') as HTMLSelectElement;
    expect(select.value).toBe('60');
    expect([...select.options].map((o) => o.textContent)).toEqual(['1 minuta', '5 minut', '15 minut', '30 minut', '1 godzina']);
  });
});

describe('the storage card', () => {
  it('checks persistence once, then shows the answer; the shell has its own sentence for a lasting file', async () => {
    globalThis.__VEXILOR_NATIVE__ = true;
    render(<StorageInfoSection />);
    const line = screen.getByTestId('storage-persistence-status');
    expect(line.dataset.persistence).toBe('pending');
    expect(line.textContent).toBe('Sprawdzam trwałość danych…');
    await act(async () => {
      await Promise.resolve();
      state.persistence?.resolve('granted');
    });
    expect(line.dataset.persistence).toBe('granted');
    expect(line.textContent).toBe('Plik w folderze aplikacji jest trwały — system nie usunie go sam przy braku miejsca.');
    expect(screen.getByTestId('storage-last-backup').textContent).toBe('nigdy');
  });

  it('drops an answer that comes after the card is gone', async () => {
    const { unmount } = render(<StorageInfoSection />);
    await act(async () => {
      await Promise.resolve();
    });
    unmount();
    const errors = vi.spyOn(console, 'error');
    await act(async () => state.persistence?.resolve('denied'));
    expect(errors).not.toHaveBeenCalled();
  });
});
