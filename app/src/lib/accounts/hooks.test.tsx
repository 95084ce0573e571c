// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage, settle } from '../../../tests/helpers';

vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it('the IKE/IKZE limits of the first screen are read once, after its net worth is painted, changes meanwhile included', async () => {
  const { db } = await freshModules(new MemoryStorage());
  await db.initializeDatabase();
  const marks = await import('../../boot/startupMarks');
  const store = await import('../valuation/netWorthStore');
  const hooks = await import('./hooks');
  const call = vi.spyOn(db.getRelataDb(), 'call');
  const reads = () => call.mock.calls.filter(([op]) => op === 'accounts.limitStatuses').length;

  marks.expectFirstScreen();
  const { result } = renderHook(() => hooks.useRetirementLimits());
  let netWorthShown = () => {};
  await act(async () => {
    marks.markFirstScreenPainted();
    await marks.firstScreenShown();
    netWorthShown = store.expectNetWorthShown(null);
    await settle();
    // A change while the net worth is on its way: its read waits as well, and only the newest is made.
    await (await import('./accounts')).saveRetirementLimit('IKE', '26019', 2026);
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
  expect(reads()).toBe(0);
  expect(result.current.loading).toBe(true);

  await act(async () => {
    netWorthShown();
    await store.afterNetWorthShown();
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
  expect(reads()).toBe(1);
  expect(result.current.loading).toBe(false);
});
