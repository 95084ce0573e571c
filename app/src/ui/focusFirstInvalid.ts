import { flushSync } from 'react-dom';

/**
 * Shows the messages of a refused form, then gives the focus to its first field marked invalid, so a
 * screen reader reads the field with its message (its description); left on the submit button, it
 * would hear nothing of them. The messages are rendered first, or the field would be read without them.
 */
export function showAndFocusFirstInvalid(show: () => void, form: HTMLElement | null): void {
  flushSync(show);
  form?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
}
