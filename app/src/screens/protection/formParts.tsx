/** The error line of a protection form, announced to screen readers; nothing while there is no error. */
export function ErrorLine({ error, testId }: { error: string | null; testId?: string }) {
  if (!error) return null;
  return (
    <p role="alert" data-testid={testId} className="text-sm text-destructive">
      {error}
    </p>
  );
}

/** The message under one field of a form. */
export function FieldError({ message }: { message: string | undefined }) {
  if (!message) return null;
  return <p className="-mt-1 text-xs text-destructive">{message}</p>;
}
