import { useEffect, useState } from 'react';
import { type ProtectionStatus, getProtectionStatus } from '../../lib/db/protection';
import { dbEvents } from '../../lib/db/service';

export type { ProtectionStatus };

/** Whether the stored data is protected, re-read whenever protection is switched on or off. */
export function useProtectionStatus(): ProtectionStatus {
  const [status, setStatus] = useState(getProtectionStatus);
  useEffect(() => {
    const reread = () => setStatus(getProtectionStatus());
    dbEvents.addEventListener('protection-changed', reread);
    return () => dbEvents.removeEventListener('protection-changed', reread);
  }, []);
  return status;
}
