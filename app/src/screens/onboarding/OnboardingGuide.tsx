import { useCallback, type MouseEventHandler, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import type { GuideDecision } from '../../lib/onboarding/guide';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { ADD_ASSET_URL } from '../dashboard/routes';
import { NextStepsCard, StartGuideCard } from './GuideCards';
import { useGuide } from './useGuide';

export const PRICE_SOURCES_PATH = '/settings/ceny';

export interface OnboardingGuideProps {
  /** Opens the connect-source dialog; without one the price-source settings open. */
  onConnectSource?: () => void;
  /** The empty page's own card: the guide's card follows it. */
  children?: ReactNode;
  /** The start card stands alone, in place of `children` (the empty page of the whole portfolio). */
  startAlone?: boolean;
}

/** The guide's card for the dashboard: the start card, the next steps, or nothing. */
export function OnboardingGuide({ onConnectSource, children, startAlone = true }: OnboardingGuideProps) {
  const { decision, hide, skipSource } = useGuide();
  const navigate = useNavigate();
  // Only logged: the card stays as it was and the user can try again.
  const report = useCallback((message: string) => (error: unknown) => console.error(message, error), []);
  // Hiding takes the card, and its button that had the focus, off the page.
  const hideClicked = useFocusContentWhenGone(decision.card === null, () => {
    void hide().catch(report('[GUIDE] Hiding failed:'));
  });
  const card = (
    <GuideCard
      decision={decision}
      onConnectSource={onConnectSource ?? (() => void navigate(PRICE_SOURCES_PATH))}
      onSkipSource={() => void skipSource().catch(report('[GUIDE] Saving the skip failed:'))}
      onAddAsset={() => void navigate(ADD_ASSET_URL)}
      onHide={hideClicked}
    />
  );
  if (decision.card === 'start' && startAlone) return card;
  return (
    <>
      {children}
      {card}
    </>
  );
}

interface GuideCardProps {
  decision: GuideDecision;
  onConnectSource: () => void;
  onSkipSource: () => void;
  onAddAsset: () => void;
  onHide: MouseEventHandler<HTMLButtonElement>;
}

function GuideCard({ decision, onHide, ...start }: GuideCardProps) {
  if (decision.card === 'start') {
    return (
      <StartGuideCard
        sourceDone={decision.items.sourceDone}
        sourceSkipped={decision.items.sourceSkipped}
        onHide={onHide}
        {...start}
      />
    );
  }
  if (decision.card === 'next') return <NextStepsCard items={decision.items} onHide={onHide} />;
  return null;
}
