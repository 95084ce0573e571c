import type { ReactNode } from 'react';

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
 * dashboard. Until the guide is part of the page, the slot shows only the page's own empty card.
 */
export function GuideSlot({ children }: GuideSlotProps) {
  return <>{children}</>;
}
