import { useCallback, useEffect, useState } from 'react';
import { isDemoMode } from '../../boot/environment';
import { getDatabaseReadyPromise, isDatabaseInitialized } from '../../lib/db';
import { onDbUpdated } from '../../lib/db/changes';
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
    const stopListening = onDbUpdated(evaluate);
    return () => {
      live = false;
      stopListening();
    };
  }, []);

  const hide = useCallback(() => hideGuide(Date.now()), []);
  const skipSource = useCallback(() => skipGuideSource(Date.now()), []);
  return { decision, hide, skipSource };
}
