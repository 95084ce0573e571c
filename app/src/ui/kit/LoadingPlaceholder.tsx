import type { ComponentProps } from 'react';
import { cn } from '../cn';

/** A pulsing block that stands where content is still loading; the caller gives its size. */
export function LoadingPlaceholder({ className, 'aria-label': label = 'Ładowanie...', ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="loading-placeholder"
      role="progressbar"
      aria-label={label}
      // Forced colours paint the fill in the background's colour: an edge keeps the placeholder in sight.
      className={cn('animate-pulse rounded-md bg-muted forced-colors:border', className)}
      {...props}
    />
  );
}
