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
    let lastActivity = Date.now();

    const onActivity = () => {
      lastActivity = Date.now();
    };
    const check = () => {
      if (Date.now() - lastActivity >= limit) void lockSession();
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
