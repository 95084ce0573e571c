import type { ReactNode } from 'react';
import { BaseCard } from '../../ui/kit/BaseCard';
import { cn } from '../../ui/cn';

export interface SettingsCardProps {
  title?: string;
  /** A smaller gap under the title, for cards whose body starts with its own heading line. */
  tight?: boolean;
  children?: ReactNode;
  'data-testid'?: string;
}

/** One card of a settings section: an optional level-3 title, then its body. */
export function SettingsCard({ title, tight = false, children, 'data-testid': testId }: SettingsCardProps) {
  return (
    <BaseCard data-testid={testId}>
      {title !== undefined && (
        <h3 className={cn('text-[1.125rem] font-semibold', tight ? 'mb-1' : 'mb-4')}>{title}</h3>
      )}
      {children}
    </BaseCard>
  );
}

/** Stands where demo mode withholds an action. */
export function DemoLockedNote() {
  return <p className="text-sm text-muted-foreground">Niedostępne w demo.</p>;
}
