import type { ReactNode } from 'react';
import { BaseCard } from '../ui/kit/BaseCard';

export interface ScreenPlaceholderProps {
  testId: string;
  title: string;
  description?: string;
  /** Headings of the cards the screen will hold. */
  cards?: readonly string[];
  /** Shown above the title, such as the way back to a parent page. */
  back?: ReactNode;
  children?: ReactNode;
}

/** Stands in for a screen that is still to be built: its title, what it is for and its cards. */
export function ScreenPlaceholder({ testId, title, description, cards = [], back, children }: ScreenPlaceholderProps) {
  return (
    <section data-testid={testId} className="flex flex-col gap-6">
      {back}
      <header className="flex flex-col gap-1">
        <h2 className="text-2xl font-bold tracking-tight">{title}</h2>
        {description && <p className="text-muted-foreground">{description}</p>}
      </header>
      {cards.length > 0 && (
        <div className="grid gap-4 md:grid-cols-2">
          {cards.map((card, index) => (
            <BaseCard key={card} title={card} className={index === 0 ? 'md:col-span-2' : undefined}>
              <div aria-hidden="true" className="flex flex-col gap-2.5">
                <div className={index === 0 ? 'h-9 w-2/5 rounded-md bg-muted' : 'h-6 w-1/3 rounded-md bg-muted'} />
                <div className="h-3 w-3/4 rounded-md bg-muted/70" />
                <div className="h-3 w-1/2 rounded-md bg-muted/70" />
              </div>
            </BaseCard>
          ))}
        </div>
      )}
      {children}
    </section>
  );
}
