import { useEffect, useState } from 'react';
import { protection } from '../../lib/db/protectionSeam';
import { dbEvents, isStorageUsable } from '../../lib/db/service';

export interface ProtectionStatus {
  enabled: boolean;
  available: boolean;
}

const readStatus = (): ProtectionStatus => ({ enabled: protection().isEnabled(), available: isStorageUsable() });

/** Whether the stored data is protected, re-read whenever protection is switched on or off. */
export function useProtectionStatus(): ProtectionStatus {
  const [status, setStatus] = useState(readStatus);
  useEffect(() => {
    const reread = () => setStatus(readStatus());
    dbEvents.addEventListener('protection-changed', reread);
    return () => dbEvents.removeEventListener('protection-changed', reread);
  }, []);
  return status;
}
