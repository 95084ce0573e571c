// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const protection = vi.hoisted(() => ({ enabled: true, minutes: 1, lockSession: vi.fn(async () => {}) }));

vi.mock('../../lib/db/protection', () => ({
  getProtectionStatus: () => ({ enabled: protection.enabled, available: true, mustSetNewPassword: false }),
  lockSession: protection.lockSession,
}));
vi.mock('../../lib/settings/settings', () => ({ getAutoLockMinutes: () => protection.minutes }));

const { useAutoLock } = await import('./useAutoLock');
const { dbEvents } = await import('../../lib/db/service');

function Probe() {
  useAutoLock();
  return null;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'performance', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  protection.enabled = true;
  protection.minutes = 1;
  protection.lockSession.mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('the auto-lock watch', () => {
  it('locks within 65 seconds of no activity at a limit of one minute, and not before', () => {
    render(<Probe />);
    advance(59_999);
    expect(protection.lockSession).not.toHaveBeenCalled();
    advance(5_001);
    expect(protection.lockSession).toHaveBeenCalled();
  });

  it('counts activity of the window in the capture phase, and a new limit applies without resetting the clock', () => {
    render(<Probe />);
    advance(50_000);
    window.dispatchEvent(new Event('keydown'));
    advance(55_000);
    expect(protection.lockSession).not.toHaveBeenCalled();
    protection.minutes = 5;
    dbEvents.dispatchEvent(new Event('db-updated'));
    advance(240_000);
    expect(protection.lockSession).not.toHaveBeenCalled();
    advance(10_000);
    expect(protection.lockSession).toHaveBeenCalled();
  });

  it('locks at once when the page is shown again after a sleep past the limit', () => {
    render(<Probe />);
    // A sleeping device runs no timers: only the clock moves on.
    vi.setSystemTime(Date.now() + 61_000);
    window.dispatchEvent(new Event('pageshow'));
    expect(protection.lockSession).toHaveBeenCalledTimes(1);
  });

  it('takes no touch after a sleep past the limit as activity, with the page shown all along', () => {
    render(<Probe />);
    // The wall clock jumped while the device slept; the first touch comes before the next check.
    vi.setSystemTime(Date.now() + 2 * 3_600_000);
    window.dispatchEvent(new Event('pointermove'));
    advance(5_000);
    expect(protection.lockSession).toHaveBeenCalled();
  });

  it('still locks after the limit when the wall clock is set back', () => {
    render(<Probe />);
    advance(30_000);
    vi.setSystemTime(Date.now() - 3_600_000);
    advance(35_000);
    expect(protection.lockSession).toHaveBeenCalled();
  });

  it('does nothing while protection is off, and stops watching when the component ends', () => {
    protection.enabled = false;
    const { unmount } = render(<Probe />);
    advance(120_000);
    expect(protection.lockSession).not.toHaveBeenCalled();
    protection.enabled = true;
    render(<Probe />).unmount();
    unmount();
    advance(120_000);
    window.dispatchEvent(new Event('pageshow'));
    expect(protection.lockSession).not.toHaveBeenCalled();
  });
});
