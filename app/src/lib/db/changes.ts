// Change announcements of the database, from this window (`dbEvents`) and from the others (the sync channel),
// as one subscription, so every screen that follows the data hears both the same way.
import { useEffect, useState } from 'react';
import { dbEvents, onOtherWindowChange } from './service';

/** Calls `listener` on every `db-updated` of this window and of others; returns the unsubscribe. */
export function onDbUpdated(listener: () => void): () => void {
  dbEvents.addEventListener('db-updated', listener);
  const offOthers = onOtherWindowChange(listener);
  return () => {
    dbEvents.removeEventListener('db-updated', listener);
    offOthers();
  };
}

/** A counter that moves on every change announcement, of this window and of others. */
export function useDbVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => onDbUpdated(() => setVersion((v) => v + 1)), []);
  return version;
}
