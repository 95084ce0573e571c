import type { MouseEvent } from 'react';
import { Button } from '../../ui/kit/Button';
import { cn } from '../../ui/cn';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { UI_TEXTS } from '../../ui/texts';

/**
 * The click of a card's "Pokaż mimo to": it shows the hidden figures and, since the button then goes,
 * the focus it had goes to `target` (the figures) instead of the page's body. The hook lives in the
 * card, which stays.
 */
export function useShowAnyway(forced: boolean, show: () => void, target: () => HTMLElement | null) {
  const clicked = useFocusContentWhenGone(forced, target);
  return (event: MouseEvent<HTMLButtonElement>) => {
    clicked(event);
    show();
  };
}

export interface ShowAnywayButtonProps {
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  className?: string;
}

/** "Pokaż mimo to": a link-styled button under figures hidden for the quality of their data. */
export function ShowAnywayButton({ onClick, className }: ShowAnywayButtonProps) {
  return (
    <Button variant="link" size="sm" className={cn('h-auto px-0', className)} onClick={onClick}>
      {UI_TEXTS.PL.DASHBOARD.RETURNS.SHOW_ANYWAY}
    </Button>
  );
}
