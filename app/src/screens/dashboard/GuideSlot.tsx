import type { ReactNode } from 'react';
import { OnboardingGuide } from '../onboarding/OnboardingGuide';
import { ConnectPriceSourceDialog } from '../settings/ceny/ConnectPriceSourceDialog';

export interface GuideSlotProps {
  /** The portfolio holds nothing yet (the empty page). */
  empty: boolean;
  wholePortfolio: boolean;
  connectOpen: boolean;
  onConnect: () => void;
  onConnectClose: () => void;
  onAdd: () => void;
  /** The empty page's own card, shown unless the guide's start card takes its place. */
  children?: ReactNode;
}

/**
 * Where the onboarding guide (start card, next steps) and the connect-source dialog sit on the
 * dashboard. The guide speaks of the whole portfolio, so a sub-portfolio's page shows only its own card.
 */
export function GuideSlot({ wholePortfolio, connectOpen, onConnect, onConnectClose, children }: GuideSlotProps) {
  if (!wholePortfolio) return <>{children}</>;
  return (
    <>
      <OnboardingGuide onConnectSource={onConnect}>{children}</OnboardingGuide>
      {connectOpen && <ConnectPriceSourceDialog onClose={onConnectClose} />}
    </>
  );
}
