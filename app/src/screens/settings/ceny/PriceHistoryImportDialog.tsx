import { useEffect, useId, useRef, useState } from 'react';
import type { PriceHistoryPreview } from '../../../lib/priceImport/priceImport';
import { Button } from '../../../ui/kit/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/kit/Dialog';
import { useRefocus } from '../../../ui/useRefocus';

/** The spreadsheet service's copy page of the program's history-wizard template. */
export const HISTORY_WIZARD_COPY_URL = 'https://docs.google.com/spreadsheets/d/1vexilorHistoryWizard/copy';

export interface PriceHistoryImportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Asks for a file and answers its preview, or nothing when the pick was cancelled. */
  onPickFile: () => Promise<PriceHistoryPreview | null>;
  /** Stores a previewed file and answers its row count. */
  onSave: (data: PriceHistoryPreview) => Promise<number>;
  /** Drops a previewed file that will not be saved (another file picked, the dialog closed). */
  onDiscard: (data: PriceHistoryPreview) => Promise<void>;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Loads price history from a CSV file of a history tab: pick, preview, save. */
export function PriceHistoryImportDialog({
  open,
  onOpenChange,
  onPickFile,
  onSave,
  onDiscard,
}: PriceHistoryImportDialogProps) {
  const [preview, setPreviewState] = useState<PriceHistoryPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  // "Zapisz" is disabled while it saves, which drops its focus: a failure gives it back for another
  // try; a saved file leaves nothing to save, so the focus goes to the pick of the next file.
  const [pickRef, refocusPick] = useRefocus<HTMLButtonElement>();
  const [saveRef, refocusSave] = useRefocus<HTMLButtonElement>();
  const rejectedHeading = useId();
  // The previewed file not saved yet, dropped when another takes its place or the dialog goes. A save
  // under way has the file: it drops it itself once stored, and a failed one hands it back. A file
  // whose reading or failed save ends after the dialog went is dropped then.
  const shown = useRef<PriceHistoryPreview | null>(null);
  const mounted = useRef(true);
  const setPreview = (next: PriceHistoryPreview | null, { saved: done = false } = {}) => {
    if (shown.current && shown.current !== next && !done) void onDiscard(shown.current);
    shown.current = next;
    setPreviewState(next);
  };
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (shown.current) void onDiscard(shown.current);
      shown.current = null;
    };
  }, [onDiscard]);

  const pick = async () => {
    setError(null);
    setSaved(null);
    try {
      const picked = await onPickFile();
      if (!mounted.current) {
        if (picked) void onDiscard(picked);
        return;
      }
      if (picked) setPreview(picked);
    } catch (failure) {
      if (!mounted.current) return;
      setPreview(null);
      setError(messageOf(failure));
    }
  };

  const save = async () => {
    if (!preview) return;
    if (shown.current === preview) shown.current = null;
    setSaving(true);
    setError(null);
    try {
      setSaved(await onSave(preview));
      setPreview(null, { saved: true });
      refocusPick();
    } catch (failure) {
      if (!mounted.current) {
        void onDiscard(preview);
        return;
      }
      shown.current = preview;
      setError(messageOf(failure));
      refocusSave();
    } finally {
      setSaving(false);
    }
  };

  const hasRows = preview !== null && preview.instruments.length > 0;
  return (
    <Dialog open={open} onOpenChange={(next) => !saving && onOpenChange(next)}>
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-lg" data-testid="price-history-import-dialog">
        <DialogHeader>
          <DialogTitle>Import historii cen</DialogTitle>
          <DialogDescription>
            Plik CSV w formacie zakładki historia_mies lub historia_rok (np. pobrany z Twojego kreatora historii). Plik
            zostaje na tym urządzeniu.{' '}
            <a href={HISTORY_WIZARD_COPY_URL} target="_blank" rel="noreferrer">
              Kreator historii
            </a>{' '}
            (skopiuj na swoje konto, nie publikuj).
          </DialogDescription>
        </DialogHeader>
        <Button ref={pickRef} variant="outline" className="w-fit" disabled={saving} onClick={() => void pick()}>
          Wybierz plik CSV
        </Button>
        {preview && (
          // A file's text is shown as it is: an unbroken run of it wraps anywhere rather than widening the dialog
          // past the screen and its "Zapisz" with it.
          <div className="flex min-w-0 flex-col gap-2 text-sm wrap-anywhere" data-testid="price-history-preview">
            {!hasRows ? (
              <p className="text-muted-foreground">Brak wierszy do zapisania.</p>
            ) : (
              <ul className="flex flex-col gap-0.5">
                {preview.instruments.map((item) => (
                  <li key={item.ticker}>
                    {`${item.ticker} ${item.from} – ${item.to}, wierszy: ${item.rows}`}
                    {!item.inPortfolio && ' (poza portfelem)'}
                  </li>
                ))}
              </ul>
            )}
            {preview.skippedNoCurrency.length > 0 && (
              <p className="text-muted-foreground">
                {`Pominięte — brak waluty (dodaj kolumnę Waluta): ${preview.skippedNoCurrency.join(', ')}`}
              </p>
            )}
            {preview.rejected.length > 0 && (
              <>
                <p id={rejectedHeading} className="text-destructive">{`Odrzucone wiersze: ${preview.rejected.length}`}</p>
                {/* The list scrolls when long: the keyboard reaches it, and it is named by the line above. */}
                <ul
                  tabIndex={0}
                  aria-labelledby={rejectedHeading}
                  className="max-h-32 overflow-y-auto rounded-sm text-xs text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring"
                >
                  {preview.rejected.map((row, index) => (
                    <li key={index}>{`wiersz ${row.line}: ${row.reason}`}</li>
                  ))}
                </ul>
              </>
            )}
          </div>
        )}
        {saved !== null && (
          <p role="status" className="text-sm text-success">{`Zapisano wierszy historii: ${saved}`}</p>
        )}
        {error && (
          <p role="alert" className="min-w-0 text-sm text-destructive wrap-anywhere">
            {error}
          </p>
        )}
        <DialogFooter>
          <Button ref={saveRef} disabled={!hasRows || saving || preview.rowCount === 0} onClick={() => void save()}>
            {saving ? 'Zapisuję…' : 'Zapisz'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
