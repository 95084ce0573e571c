import { useEffect } from 'react';
import { lockSession } from '../../lib/db/protection';
import { dbEvents } from '../../lib/db/service';
import { getAutoLockMinutes } from '../../lib/settings/settings';
import { useProtectionStatus } from './useProtectionStatus';

export const AUTO_LOCK_ACTIVITY_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'scroll', 'touchstart'] as const;
export const AUTO_LOCK_CHECK_INTERVAL_MS = 5000;

/**
 * Locks the session after the chosen time without activity, while protection is on. The lock goes
 * through the service, which waits until the pending change is stored before the page reloads, so an
 * idle user never loses a change. A device that slept past the limit locks as soon as the page shows.
 */
export function useAutoLock(): void {
  const { enabled } = useProtectionStatus();
  useEffect(() => {
    if (!enabled) return;
    const readLimit = () => getAutoLockMinutes() * 60_000;
    let limit = readLimit();
    // The idle time is read on two clocks: the wall clock goes on while the device sleeps, the
    // page's monotonic clock is not thrown back when the wall clock is set back (a correction, a
    // change of the system time). Whichever has seen the limit pass, the session locks.
    let lastActivity = Date.now();
    let lastActivityTick = performance.now();
    const idlePassed = () => Math.max(Date.now() - lastActivity, performance.now() - lastActivityTick) >= limit;

    const check = () => {
      if (idlePassed()) void lockSession();
    };
    // Activity after the limit has passed comes too late: a device woken from a sleep past the limit
    // with the page still shown locks on the first touch instead of taking it as activity before the
    // next check runs.
    const onActivity = () => {
      if (idlePassed()) {
        void lockSession();
        return;
      }
      lastActivity = Date.now();
      lastActivityTick = performance.now();
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible') check();
    };
    // A new choice applies at once; the idle clock is not reset by it.
    const onUpdated = () => {
      try {
        limit = readLimit();
      } catch {
        // The database is being replaced; the limit read before stands.
      }
    };

    const options = { capture: true, passive: true } as const;
    for (const name of AUTO_LOCK_ACTIVITY_EVENTS) window.addEventListener(name, onActivity, options);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pageshow', check);
    dbEvents.addEventListener('db-updated', onUpdated);
    const timer = window.setInterval(check, AUTO_LOCK_CHECK_INTERVAL_MS);
    return () => {
      for (const name of AUTO_LOCK_ACTIVITY_EVENTS) window.removeEventListener(name, onActivity, options);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pageshow', check);
      dbEvents.removeEventListener('db-updated', onUpdated);
      window.clearInterval(timer);
    };
  }, [enabled]);
}
