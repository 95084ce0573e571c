import { useId, type ComponentProps } from 'react';

const INPUT_CLASSES =
  'flex h-10 w-full rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background aria-invalid:border-destructive disabled:cursor-not-allowed disabled:opacity-50';

export type InputProps = ComponentProps<'input'> & {
  /** The field's error message: shown under the field, which is then marked invalid and described by it. */
  error?: string | null;
};

/**
 * A text input. The caller's classes are appended as they are, never merged over the defaults. The
 * browser keeps no history of what is typed (unless the caller asks for a completion of its own): it
 * would store the portfolio's names and notes in plain in the browser profile, beside the protected data.
 */
export function Input({
  className,
  type = 'text',
  error,
  autoComplete = 'off',
  'aria-describedby': describedBy,
  ...props
}: InputProps) {
  const errorId = `${useId()}-error`;
  // One shape whether or not there is an error, so the field is not mounted anew (and does not lose
  // the focus) when a message appears.
  return (
    <>
      <input
        data-slot="input"
        type={type}
        autoComplete={autoComplete}
        className={className ? `${INPUT_CLASSES} ${className}` : INPUT_CLASSES}
        aria-invalid={error ? true : undefined}
        aria-describedby={[describedBy, error ? errorId : undefined].filter(Boolean).join(' ') || undefined}
        {...props}
      />
      {error && (
        <p id={errorId} data-slot="field-error" className="text-sm text-destructive">
          {error}
        </p>
      )}
    </>
  );
}
