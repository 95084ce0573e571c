import { useState, type ReactNode } from 'react';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../../ui/kit/AlertDialog';
import { Button } from '../../../ui/kit/Button';

/**
 * A destructive confirmation that closes only once its action has finished; a refusal given as
 * `error` stays in the dialog, under its question.
 */
export function ConfirmDelete({
  open,
  title,
  children,
  onCancel,
  onConfirm,
  error,
  errorTestId,
  onCloseAutoFocus,
}: {
  open: boolean;
  title: string;
  children: ReactNode;
  error?: string | null;
  errorTestId?: string;
  onCancel: () => void;
  onConfirm: () => Promise<void>;
  /** Where the focus goes once the dialog has closed (a deleted row's button is gone). */
  onCloseAutoFocus?: (event: Event) => void;
}) {
  const [busy, setBusy] = useState(false);
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && !busy && onCancel()}>
      <AlertDialogContent onCloseAutoFocus={onCloseAutoFocus}>
        <AlertDialogHeader>
          <AlertDialogTitle>{title}</AlertDialogTitle>
          <AlertDialogDescription>{children}</AlertDialogDescription>
        </AlertDialogHeader>
        {error && (
          <p role="alert" className="text-sm text-destructive wrap-anywhere" data-testid={errorTestId}>
            {error}
          </p>
        )}
        <AlertDialogFooter>
          <AlertDialogCancel disabled={busy}>Anuluj</AlertDialogCancel>
          <Button
            variant="destructive"
            disabled={busy}
            onClick={async () => {
              setBusy(true);
              try {
                await onConfirm();
              } finally {
                setBusy(false);
              }
            }}
          >
            Usuń
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
