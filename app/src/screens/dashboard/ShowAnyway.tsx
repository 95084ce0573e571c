import type { MouseEvent } from 'react';
import { Button } from '../../ui/kit/Button';
import { cn } from '../../ui/cn';
import { UI_TEXTS } from '../../ui/texts';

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
