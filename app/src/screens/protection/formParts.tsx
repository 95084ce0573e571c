import type { Dispatch, SetStateAction } from 'react';
import { flushSync } from 'react-dom';

/** The error line of a protection form, announced to screen readers; nothing while there is no error. */
export function ErrorLine({ error, testId }: { error: string | null; testId?: string }) {
  if (!error) return null;
  return (
    <p role="alert" data-testid={testId} className="text-sm text-destructive">
      {error}
    </p>
  );
}

/**
 * Shows the messages of a refused new password and gives the focus to the first field with one, so the
 * message (its description) is read out with it; left on the button, a screen reader would hear nothing.
 * The messages are in the page before the focus moves, or the field would be announced without them.
 */
export function showFieldErrors(
  errors: Readonly<Record<string, string>>,
  show: (errors: Record<string, string>) => void,
  fields: readonly (readonly [string, { readonly current: HTMLElement | null }])[],
): void {
  flushSync(() => show({ ...errors }));
  fields.find(([name]) => errors[name] !== undefined)?.[1].current?.focus();
}

/**
 * Takes a field's message away once the user edits that field: it is about a value the field no
 * longer holds, and would have the corrected field read out as wrong until the next submit.
 */
export function dropFieldError(set: Dispatch<SetStateAction<Record<string, string>>>, name: string): void {
  set((errors) => {
    if (errors[name] === undefined) return errors;
    const rest = { ...errors };
    delete rest[name];
    return rest;
  });
}
