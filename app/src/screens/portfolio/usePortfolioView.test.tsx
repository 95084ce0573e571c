// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PortfolioView } from '../../lib/settings/settings';

const DEFAULT: PortfolioView = { sort: 'value-desc', types: [], warningsOnly: false, filtersOpen: false };
const settings = vi.hoisted(() => ({
  stored: null as PortfolioView | null,
  saved: [] as PortfolioView[],
  failRead: false,
  failSave: false,
}));

vi.mock('../../lib/settings/settings', () => ({
  DEFAULT_PORTFOLIO_VIEW: { sort: 'value-desc', types: [], warningsOnly: false, filtersOpen: false },
  getPortfolioView: () => {
    if (settings.failRead) throw new Error('no database');
    return settings.stored ?? { sort: 'value-desc', types: [], warningsOnly: false, filtersOpen: false };
  },
  setPortfolioView: (view: PortfolioView) => {
    settings.saved.push(view);
    return settings.failSave ? Promise.reject(new Error('read-only')) : Promise.resolve();
  },
}));

const { usePortfolioView } = await import('./usePortfolioView');
const { makeLeavingWrites } = await import('../../lib/platform/leaving');

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(settings, { stored: null, saved: [], failRead: false, failSave: false });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const sorted = (sort: PortfolioView['sort']): PortfolioView => ({ ...DEFAULT, sort });

describe('usePortfolioView', () => {
  it('applies each change at once and saves only the last of quick changes, 500 ms after it', () => {
    settings.stored = { ...DEFAULT, types: ['ETF'] };
    const { result } = renderHook(() => usePortfolioView());
    expect(result.current[0].types).toEqual(['ETF']);
    for (const sort of ['name', 'type', 'pnl-asc'] as const) {
      act(() => result.current[1](sorted(sort)));
      expect(result.current[0].sort).toBe(sort);
      act(() => vi.advanceTimersByTime(200));
    }
    expect(settings.saved).toEqual([]);
    act(() => vi.advanceTimersByTime(300));
    expect(settings.saved).toEqual([sorted('pnl-asc')]);
    act(() => vi.advanceTimersByTime(5000));
    expect(settings.saved).toHaveLength(1);
  });

  it('saves a pending change when the list leaves the page, and nothing when none is pending', () => {
    const first = renderHook(() => usePortfolioView());
    first.unmount();
    expect(settings.saved).toEqual([]);
    const second = renderHook(() => usePortfolioView());
    act(() => second.result.current[1](sorted('name')));
    second.unmount();
    expect(settings.saved).toEqual([sorted('name')]);
    act(() => vi.advanceTimersByTime(1000));
    expect(settings.saved).toHaveLength(1);
  });

  it('saves a pending change when the page is about to be reloaded or closed, before the database\'s last save', () => {
    // The database's save on leaving listens to `pagehide`, which comes after `beforeunload`.
    const seenByLastSave: PortfolioView[][] = [];
    const lastSave = () => seenByLastSave.push([...settings.saved]);
    window.addEventListener('pagehide', lastSave);
    try {
      const { result, unmount } = renderHook(() => usePortfolioView());
      act(() => result.current[1](sorted('name')));
      window.dispatchEvent(new Event('beforeunload'));
      window.dispatchEvent(new Event('pagehide'));
      expect(seenByLastSave).toEqual([[sorted('name')]]);
      unmount();
      act(() => vi.advanceTimersByTime(1000));
      expect(settings.saved).toEqual([sorted('name')]);
    } finally {
      window.removeEventListener('pagehide', lastSave);
    }
  });

  it('saves a pending change, once, among the writes the desktop window\'s close waits for', async () => {
    // The shell's close request unloads nothing: no `beforeunload`, no unmount before the last save.
    const { result, unmount } = renderHook(() => usePortfolioView());
    act(() => result.current[1](sorted('name')));
    let done = false;
    void makeLeavingWrites().then(() => (done = true));
    expect(settings.saved).toEqual([sorted('name')]);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(settings.saved).toHaveLength(1);
    expect(done).toBe(true);
    unmount();
    await makeLeavingWrites();
    expect(settings.saved).toHaveLength(1);
  });

  it('starts from the default when the view cannot be read, and keeps a change whose save fails', async () => {
    settings.failRead = true;
    settings.failSave = true;
    const { result } = renderHook(() => usePortfolioView());
    expect(result.current[0]).toEqual(DEFAULT);
    act(() => result.current[1](sorted('type')));
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(result.current[0].sort).toBe('type');
    expect(vi.mocked(console.warn).mock.calls.map((c) => c[0])).toEqual([
      'Failed to read the Portfel view:',
      'Failed to save the Portfel view:',
    ]);
  });
});
