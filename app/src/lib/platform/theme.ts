/** The user's choice of colours, kept per device in local storage and applied to the page. */

import { isDemoMode } from '../../boot/environment';

export type ThemePreference = 'system' | 'light' | 'dark';

export const THEME_STORAGE_KEY = 'vexilor-theme';
const THEMES: readonly ThemePreference[] = ['system', 'light', 'dark'];
const DARK_QUERY = '(prefers-color-scheme: dark)';

/**
 * A choice the storage refused (disabled, full) or the demo's. It holds for this page until the page is
 * closed: the user sees the colours they picked, and the next page reads the storage again.
 */
let unstored: ThemePreference | null = null;

export function getThemePreference(): ThemePreference {
  if (unstored !== null) return unstored;
  try {
    const stored = localStorage.getItem(THEME_STORAGE_KEY);
    return THEMES.find((t) => t === stored) ?? 'system';
  } catch {
    return 'system';
  }
}

/**
 * Stores the choice; it does not apply it (callers follow it with `applyTheme`). In the demo the choice
 * holds for the demo page only: the demo stores nothing, and the real application keeps its colours.
 */
export function setThemePreference(preference: ThemePreference): void {
  if (isDemoMode()) {
    unstored = preference;
    return;
  }
  try {
    localStorage.setItem(THEME_STORAGE_KEY, preference);
    unstored = null;
  } catch {
    unstored = preference;
  }
}

let stopFollowing: () => void = () => {};

/**
 * Sets or removes the `dark` class on the root element. With the preference "system" it keeps
 * following the operating system's setting; the returned function stops that. Each call first
 * stops the previous one's listener, so at most one exists.
 */
export function applyTheme(): () => void {
  stopFollowing();
  stopFollowing = () => {};
  const preference = getThemePreference();
  const query = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  const apply = () => {
    const dark = preference === 'dark' || (preference === 'system' && query?.matches === true);
    document.documentElement.classList.toggle('dark', dark);
  };
  apply();
  if (preference === 'system' && query) {
    query.addEventListener('change', apply);
    stopFollowing = () => query.removeEventListener('change', apply);
  }
  return stopFollowing;
}
