import { useCallback, useEffect, useState } from 'react';
import { isDemoMode } from '../../boot/environment';
import { dbEvents, getDatabaseReadyPromise, isDatabaseInitialized } from '../../lib/db';
import { DB_SYNC_CHANNEL } from '../../lib/db/service';
import {
  NO_GUIDE,
  decideGuide,
  hideGuide,
  probeGuideState,
  skipGuideSource,
  type GuideDecision,
} from '../../lib/onboarding/guide';

/**
 * The guide's decision, re-evaluated after every change of this window or another. In demo mode
 * nothing is read and no card shows. A failed evaluation keeps the previous decision.
 */
export function useGuide(): { decision: GuideDecision; hide: () => Promise<void>; skipSource: () => Promise<void> } {
  const [decision, setDecision] = useState<GuideDecision>(NO_GUIDE);

  useEffect(() => {
    if (isDemoMode()) return;
    let live = true;
    const evaluate = () => {
      if (!live || !isDatabaseInitialized()) return;
      try {
        const next = decideGuide(probeGuideState(Date.now()));
        setDecision((current) => (JSON.stringify(current) === JSON.stringify(next) ? current : next));
      } catch (error) {
        console.error('Failed to evaluate the onboarding guide:', error);
      }
    };
    getDatabaseReadyPromise().then(evaluate, () => {});
    dbEvents.addEventListener('db-updated', evaluate);
    const channel = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(DB_SYNC_CHANNEL);
    const onMessage = (event: MessageEvent) => {
      if (event.data === 'db-updated') evaluate();
    };
    channel?.addEventListener('message', onMessage);
    return () => {
      live = false;
      dbEvents.removeEventListener('db-updated', evaluate);
      channel?.removeEventListener('message', onMessage);
      channel?.close();
    };
  }, []);

  const hide = useCallback(() => hideGuide(Date.now()), []);
  const skipSource = useCallback(() => skipGuideSource(Date.now()), []);
  return { decision, hide, skipSource };
}
