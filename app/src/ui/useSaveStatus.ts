import { useSyncExternalStore } from 'react';
import { dbEvents, getSaveStatus, type SaveStatus } from '../lib/db';

function subscribe(onChange: () => void): () => void {
  dbEvents.addEventListener('save-status-changed', onChange);
  return () => dbEvents.removeEventListener('save-status-changed', onChange);
}

/** The save status, re-read on every change and once right after subscribing. */
export function useSaveStatus(): SaveStatus {
  return useSyncExternalStore(subscribe, getSaveStatus);
}
