/** The error line of a protection form, announced to screen readers; nothing while there is no error. */
export function ErrorLine({ error, testId }: { error: string | null; testId?: string }) {
  if (!error) return null;
  return (
    <p role="alert" data-testid={testId} className="text-sm text-destructive">
      {error}
    </p>
  );
}
