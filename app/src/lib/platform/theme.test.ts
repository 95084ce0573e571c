// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, getThemePreference, setThemePreference, THEME_STORAGE_KEY } from './theme';

/** A media query for the system's dark mode that the test can switch. */
function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    listeners,
    switchTo(next: boolean) {
      query.matches = next;
      listeners.forEach((fn) => fn());
    },
  };
}

const isDark = () => document.documentElement.classList.contains('dark');

beforeEach(() => {
  // A choice an earlier test's storage refused must not carry over.
  setThemePreference('system');
  localStorage.clear();
});
afterEach(() => {
  applyTheme()(); // leave no listener behind
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('theme preference', () => {
  it.each([
    [null, 'system'],
    ['blue', 'system'],
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'system'],
  ])('stored %j reads as %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(getThemePreference()).toBe(expected);
  });

  const refuse = (name: string) => () => {
    throw new DOMException('refused', name);
  };
  it.each([
    ['disabled', { getItem: refuse('SecurityError'), setItem: refuse('SecurityError') }, 'system'],
    ['full', { getItem: () => 'dark', setItem: refuse('QuotaExceededError') }, 'dark'],
  ])('survives a %s storage: reads what it can, and a choice it refuses still colours this page', (_, storage, before) => {
    vi.stubGlobal('localStorage', storage);
    const system = fakeSystem(true);
    expect(getThemePreference()).toBe(before);
    expect(() => setThemePreference('light')).not.toThrow();
    expect(getThemePreference()).toBe('light');
    applyTheme();
    expect(isDark()).toBe(false);

    setThemePreference('system');
    applyTheme();
    expect(isDark()).toBe(true);
    system.switchTo(false);
    expect(isDark()).toBe(false);
  });
});

describe('applyTheme', () => {
  it('follows the system only while the preference is "system"', () => {
    const system = fakeSystem(false);
    applyTheme();
    expect(isDark()).toBe(false);
    system.switchTo(true);
    expect(isDark()).toBe(true);

    setThemePreference('light');
    applyTheme();
    expect(isDark()).toBe(false);
    system.switchTo(true);
    expect(isDark()).toBe(false);
    expect(system.listeners.size).toBe(0);
  });

  it('leaves exactly one listener after "dark" then "system", and the remover detaches it', () => {
    const system = fakeSystem(false);
    setThemePreference('dark');
    applyTheme();
    expect(isDark()).toBe(true);
    setThemePreference('system');
    applyTheme();
    const stop = applyTheme();
    expect(system.listeners.size).toBe(1);
    expect(isDark()).toBe(false);
    stop();
    expect(system.listeners.size).toBe(0);
  });

  it('treats "system" as light where media queries are missing', () => {
    vi.stubGlobal('matchMedia', undefined);
    document.documentElement.classList.add('dark');
    expect(() => applyTheme()()).not.toThrow();
    expect(isDark()).toBe(false);
  });
});

describe('theme in the demo', () => {
  it('colours the demo page but leaves the stored choice of the real application alone', async () => {
    vi.resetModules();
    (await import('../../boot/environment')).enterDemoMode();
    const demoTheme = await import('./theme');
    localStorage.setItem(THEME_STORAGE_KEY, 'light');
    demoTheme.setThemePreference('dark');
    expect(demoTheme.getThemePreference()).toBe('dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
  });
});
