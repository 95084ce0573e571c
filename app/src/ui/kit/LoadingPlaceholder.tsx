import type { ComponentProps } from 'react';
import { cn } from '../cn';

/** A pulsing block that stands where content is still loading; the caller gives its size. */
export function LoadingPlaceholder({ className, 'aria-label': label = 'Ładowanie...', ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="loading-placeholder"
      role="progressbar"
      aria-label={label}
      className={cn('animate-pulse rounded-md bg-muted', className)}
      {...props}
    />
  );
}
