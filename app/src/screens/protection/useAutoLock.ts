/** Locks the session after a stretch of inactivity while protection is on; nothing to watch yet. */
export function useAutoLock(): void {}
