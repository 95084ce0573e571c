import type { ReactNode } from 'react';
import { OnboardingGuide } from '../onboarding/OnboardingGuide';
import { ConnectPriceSourceDialog } from '../settings/ceny/ConnectPriceSourceDialog';
import { START_CARD_CONNECT, START_CARD_NEXT_STEP } from '../onboarding/GuideCards';
import { focusPageContent } from '../../ui/focusPageContent';

/**
 * A connected source takes the start card's connect button, which opened the dialog, off the page
 * before the dialog has closed: the focus goes on to the card's next step (or the page's content)
 * instead of falling to the page's body.
 */
function focusAfterConnect(event: Event) {
  if (document.querySelector(START_CARD_CONNECT)) return;
  event.preventDefault();
  const next = document.querySelector<HTMLElement>(START_CARD_NEXT_STEP);
  if (next) next.focus();
  else focusPageContent();
}

export interface GuideSlotProps {
  /** The portfolio holds nothing yet (the empty page). */
  empty: boolean;
  wholePortfolio: boolean;
  connectOpen: boolean;
  onConnect: () => void;
  onConnectClose: () => void;
  onAdd: () => void;
  /** The empty page's own card, shown unless the guide's start card takes its place on the whole portfolio. */
  children?: ReactNode;
}

/**
 * Where the onboarding guide (start card, next steps) and the connect-source dialog sit on the
 * dashboard. On the empty page the guide's start card stands alone for the whole portfolio; a
 * sub-portfolio's empty card, and any empty card before next steps, comes first with the guide's card
 * after it. The guide speaks of the whole database, so it shows for a sub-portfolio too.
 */
export function GuideSlot({ wholePortfolio, connectOpen, onConnect, onConnectClose, children }: GuideSlotProps) {
  return (
    <>
      {connectOpen && <ConnectPriceSourceDialog onClose={onConnectClose} onCloseAutoFocus={focusAfterConnect} />}
      <OnboardingGuide onConnectSource={onConnect} startAlone={wholePortfolio}>
        {children}
      </OnboardingGuide>
    </>
  );
}
