import { useCallback, useEffect, useId, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { isNativeShell } from '../../boot/environment';
import { CoreError } from '../../core/client';
import type { FileText } from '../../core/engineProtocol';
import {
  checkBackup,
  checkEncryptedBackup,
  openBackupFile,
  releaseBackup,
  restoreBackup,
  type CheckedBackup,
} from '../../lib/backup/backup';
import { fileText, platform } from '../../lib/platform/platform';
import {
  CorruptPayloadError,
  MalformedEnvelopeError,
  UnsupportedEnvelopeError,
  WrongSecretError,
} from '../../lib/protection/errors';
import {
  CSV_IMPORT_LIMITS,
  importTransactions,
  parseTransactionsCsv,
  releaseParsed,
  type CsvParseResult,
  type ImportMode,
} from '../../lib/transactionsCsv/transactionsCsv';
import { cn } from '../../ui/cn';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { Button } from '../../ui/kit/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../ui/kit/Dialog';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { useFocusBack } from '../../ui/useFocusBack';
import { useRefocus } from '../../ui/useRefocus';
import { getBackupEncryption } from './backupEncryption';
import { ACCEPTED_FILES, kindOfFile, kindOfPickedFile, type IncomingKind } from './fileKind';
import { formatPlaces, importedMessage, PREVIEW_LIMIT } from './importTexts';
import { countOf } from '../../ui/plural';

const SUCCESS_MS = 5_000;
const ERROR_MS = 8_000;

interface Notice {
  kind: 'success' | 'error';
  text: string;
}

const messageOr = (error: unknown): string =>
  error instanceof Error && error.message ? error.message : 'nieznany błąd';

/** The one place where files come in: transactions CSV and JSON backups, plain or encrypted. */
export function DataImportWidget() {
  const [notice, setNotice] = useState<Notice | null>(null);
  const [analysing, setAnalysing] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [preview, setPreview] = useState<CsvParseResult | null>(null);
  const [importing, setImporting] = useState(false);
  const [replaceOpen, setReplaceOpen] = useState(false);
  const [encrypted, setEncrypted] = useState<FileText | null>(null);
  // The backup waiting for the confirmation, written into the background engine once when it was read.
  const [restoreInput, setRestoreInputState] = useState<CheckedBackup | null>(null);
  const [restoring, setRestoring] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const pickRef = useRef<HTMLButtonElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The pick button is disabled while the file is read; a file refused then opens no dialog to take
  // the focus, so the button gets it back rather than leaving the keyboard at the top of the page.
  useFocusBack(analysing);

  // What the background engine keeps for this widget: a checked backup and a preview's parsed rows wait
  // there (with a copy of the database) until they are used or closed. Once an import or a restore has
  // one, it lets it go itself; when the widget goes (the user moved on), what it still holds goes too,
  // and so does a file whose reading ends only after it.
  const mounted = useRef(true);
  const keptBackup = useRef<CheckedBackup | null>(null);
  const keptPreview = useRef<CsvParseResult | null>(null);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (keptBackup.current) void releaseBackup(keptBackup.current);
      if (keptPreview.current) void releaseParsed(keptPreview.current);
      keptBackup.current = null;
      keptPreview.current = null;
    };
  }, []);
  const setRestoreInput = useCallback((next: CheckedBackup | null) => {
    if (!mounted.current) {
      if (next) void releaseBackup(next);
      return;
    }
    const held = keptBackup.current;
    if (held && held.input.input !== next?.input.input) void releaseBackup(held);
    keptBackup.current = next;
    setRestoreInputState(next);
  }, []);
  const setPreviewKept = useCallback((next: CsvParseResult | null) => {
    if (!mounted.current) {
      if (next) void releaseParsed(next);
      return;
    }
    const held = keptPreview.current;
    if (held && held.staged !== next?.staged) void releaseParsed(held);
    keptPreview.current = next;
    setPreview(next);
  }, []);

  const notify = useCallback((next: Notice) => {
    if (timer.current) clearTimeout(timer.current);
    setNotice(next);
    timer.current = setTimeout(() => setNotice(null), next.kind === 'success' ? SUCCESS_MS : ERROR_MS);
  }, []);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  // The pick button is disabled while the file is read, so it has lost the focus by the time the
  // dialog the file opens appears: closing that dialog gives the focus back to it, unless another
  // dialog (the restore confirmation after the password) takes over.
  const backToPick = useCallback((event: Event) => {
    event.preventDefault();
    if (document.querySelector('[role=dialog][data-state=open], [role=alertdialog][data-state=open]')) return;
    pickRef.current?.focus();
  }, []);

  const handleFile = useCallback(
    async (kind: IncomingKind, file: FileText, size?: number) => {
      if (kind === null) {
        notify({ kind: 'error', text: 'Obsługiwane są tylko pliki .csv i .json' });
        return;
      }
      // A transactions file larger than the program imports is refused before it is read.
      if (kind === 'csv' && size !== undefined && size > CSV_IMPORT_LIMITS.maxFileBytes) {
        notify({ kind: 'error', text: `Błąd parsowania pliku: ${CSV_IMPORT_LIMITS.fileTooLarge}` });
        return;
      }
      setAnalysing(true);
      try {
        // The file itself goes to the background engine, which reads and checks it there.
        if (kind === 'csv') {
          const text = typeof file === 'string' ? file : await fileText(file);
          setPreviewKept(await parseTransactionsCsv(text, {}, PREVIEW_LIMIT));
        } else if (!getBackupEncryption()) {
          setRestoreInput(await checkBackup(file));
        } else {
          const opened = await openBackupFile(file);
          if (opened === 'encrypted') setEncrypted(file);
          else setRestoreInput(opened);
        }
      } catch (error) {
        notify({ kind: 'error', text: `Błąd parsowania pliku: ${messageOr(error)}` });
      } finally {
        setAnalysing(false);
      }
    },
    [notify, setRestoreInput, setPreviewKept],
  );

  const handlePicked = useCallback(
    (file: File) => handleFile(kindOfFile(file.name, file.type), file, file.size),
    [handleFile],
  );

  const pick = async () => {
    if (!isNativeShell()) {
      inputRef.current?.click();
      return;
    }
    let picked;
    try {
      picked = await platform.readFile(ACCEPTED_FILES);
    } catch (error) {
      notify({ kind: 'error', text: `Nie udało się otworzyć pliku: ${messageOr(error)}` });
      return;
    }
    if (!picked) return;
    const { name, content } = picked;
    await handleFile(kindOfPickedFile(name, content), content);
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    // One file at a time, as the pick button takes them: a second file dropped while the first is
    // analysed would open its own dialog over the first one's (a backup's restore over a CSV preview).
    if (analysing) return;
    const file = event.dataTransfer.files[0];
    if (file) void handlePicked(file);
  };

  const runImport = async (mode: ImportMode) => {
    if (!preview) return;
    // The import lets the parsed rows go when it ends, whether the widget is still there or not.
    if (keptPreview.current === preview) keptPreview.current = null;
    setImporting(true);
    try {
      await importTransactions(preview, mode);
      notify({ kind: 'success', text: importedMessage(preview.rowCount, preview.errorCount) });
    } catch (error) {
      notify({ kind: 'error', text: `Błąd importu: ${messageOr(error)}` });
    } finally {
      setImporting(false);
      setReplaceOpen(false);
      setPreviewKept(null);
    }
  };

  const runRestore = async () => {
    const input = restoreInput;
    if (input === null) return;
    // As the import: the restore lets the checked file go when it ends.
    if (keptBackup.current === input) keptBackup.current = null;
    setRestoring(true);
    try {
      await restoreBackup(input);
      notify({ kind: 'success', text: 'Kopia zapasowa została pomyślnie przywrócona.' });
    } catch (error) {
      notify({ kind: 'error', text: `Błąd importu JSON: ${messageOr(error)}` });
    } finally {
      setRestoring(false);
      setRestoreInput(null);
    }
  };

  return (
    <section className="flex flex-col gap-3" data-testid="data-import-widget">
      <div className="flex flex-col gap-1">
        <h4 className="font-semibold">Import danych</h4>
        <p className="text-sm text-muted-foreground">
          Wczytaj plik CSV z historią transakcji lub plik JSON (kopia zapasowa). Obsługiwane formaty: Quick-Start
          (Ticker;Ilość), pełny eksport Vexilor CSV oraz kopia JSON (również zaszyfrowana).
        </p>
      </div>
      {/* One item of the column with the drop zone, so the empty live region adds no gap. */}
      <div>
        <div
          data-testid="import-drop-zone"
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={onDrop}
          className={cn(
            'flex flex-col items-center justify-center gap-3 rounded-lg border-2 border-dashed p-6 text-center text-sm text-muted-foreground transition-colors',
            dragging && 'border-primary bg-primary/5 text-foreground',
          )}
        >
          <p>Upuść plik .csv lub .json tutaj</p>
          <Button
            ref={pickRef}
            type="button"
            variant="outline"
            disabled={analysing}
            onClick={() => void pick()}
            data-testid="import-pick"
          >
            {analysing ? 'Analizowanie…' : 'Wybierz plik'}
          </Button>
          <input
            ref={inputRef}
            type="file"
            accept={ACCEPTED_FILES}
            className="hidden"
            data-testid="import-file-input"
            onChange={(event) => {
              const file = event.target.files?.[0];
              event.target.value = '';
              if (file) void handlePicked(file);
            }}
          />
        </div>
        {/* The outcome of an import is announced: a success goes into a live region already in the page,
            since a status inserted together with its text is not always read; an error is an alert. */}
        <div role="status" data-testid="import-status">
          {notice && notice.kind !== 'error' && (
            <p data-testid="import-notice" className="mt-3 text-sm text-success">
              {notice.text}
            </p>
          )}
        </div>
        {notice?.kind === 'error' && (
          <p role="alert" data-testid="import-notice" className="mt-3 text-sm text-destructive">
            {notice.text}
          </p>
        )}
      </div>

      <CsvPreviewDialog
        preview={preview}
        importing={importing}
        onClose={() => setPreviewKept(null)}
        onCloseAutoFocus={backToPick}
        onAppend={() => void runImport('append')}
        onReplace={() => setReplaceOpen(true)}
      />
      <AlertDialog open={replaceOpen} onOpenChange={(open) => !importing && setReplaceOpen(open)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Wyczyścić całą bazę i zastąpić danymi z pliku?</AlertDialogTitle>
            <AlertDialogDescription>
              Ta operacja <strong>trwale usunie</strong> wszystkie aktywa i transakcje z bazy, a następnie wstawi dane z
              importowanego pliku. Konta i sub-portfele zostaną zachowane. <strong>Tej operacji nie można cofnąć.</strong>
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={importing}>Anuluj</AlertDialogCancel>
            <Button variant="destructive" disabled={importing} onClick={() => void runImport('replace')}>
              {importing ? 'Importowanie…' : 'Tak, wyczyść i importuj'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
      <DecryptDialog
        text={encrypted}
        onCloseAutoFocus={backToPick}
        onClose={() => setEncrypted(null)}
        onDecrypted={(plain) => {
          setEncrypted(null);
          setRestoreInput(plain);
        }}
        onInvalid={(message) => {
          setEncrypted(null);
          notify({ kind: 'error', text: `Błąd parsowania pliku: ${message}` });
        }}
      />
      <AlertDialog open={restoreInput !== null} onOpenChange={(open) => !open && !restoring && setRestoreInput(null)}>
        <AlertDialogContent onCloseAutoFocus={backToPick}>
          <AlertDialogHeader>
            <AlertDialogTitle>Przywrócić kopię zapasową JSON?</AlertDialogTitle>
            <AlertDialogDescription>
              Ta operacja <strong>trwale zastąpi</strong> wszystkie dane w aplikacji (konta, aktywa, transakcje,
              sub-portfele) danymi z pliku JSON. <strong>Tej operacji nie można cofnąć.</strong>
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={restoring}>Anuluj</AlertDialogCancel>
            <Button variant="destructive" disabled={restoring} onClick={() => void runRestore()}>
              {restoring ? 'Przywracanie…' : 'Tak, przywróć kopię'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}

function Figure({ label, value, tone }: { label: string; value: number; tone?: 'error' }) {
  return (
    <div className="flex flex-col rounded-md border p-2 text-center">
      <span className={cn('text-lg font-semibold tabular-nums', tone === 'error' && value > 0 && 'text-destructive')}>
        {value}
      </span>
      <span className="text-xs text-muted-foreground">{label}</span>
    </div>
  );
}

function CsvPreviewDialog({
  preview,
  importing,
  onClose,
  onCloseAutoFocus,
  onAppend,
  onReplace,
}: {
  preview: CsvParseResult | null;
  importing: boolean;
  onClose: () => void;
  onCloseAutoFocus: (event: Event) => void;
  onAppend: () => void;
  onReplace: () => void;
}) {
  const rows = preview?.rows ?? [];
  const errors = preview?.errors ?? [];
  const rowCount = preview?.rowCount ?? 0;
  const errorCount = preview?.errorCount ?? 0;
  const shown = rows.slice(0, PREVIEW_LIMIT);
  const noRows = rowCount === 0;
  // Both lists scroll when long: the keyboard reaches them, and they are named by their headings.
  const errorsHeading = useId();
  const rowsHeading = useId();
  return (
    <Dialog open={preview !== null} onOpenChange={(open) => !open && !importing && onClose()}>
      <DialogContent className="sm:max-w-2xl" data-testid="csv-preview" onCloseAutoFocus={onCloseAutoFocus}>
        <DialogHeader>
          <DialogTitle>Weryfikacja importu</DialogTitle>
        </DialogHeader>
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
          <Figure label="Transakcji" value={rowCount} />
          <Figure label="Nowych aktywów" value={preview?.newAssets ?? 0} />
          <Figure label="Istn. aktywów" value={preview?.existingAssets ?? 0} />
          <Figure label="Błędów" value={errorCount} tone="error" />
        </div>
        {errorCount > 0 && (
          <div className="flex min-w-0 flex-col gap-1" data-testid="csv-preview-errors">
            <p id={errorsHeading} className="text-sm font-medium text-destructive">{`Błędy (${errorCount})`}</p>
            <ul
              tabIndex={0}
              aria-labelledby={errorsHeading}
              className="max-h-40 overflow-auto rounded-sm text-xs text-destructive wrap-anywhere outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              {errors.slice(0, 10).map((e) => (
                <li key={`${e.line}-${e.reason}`}>{`• Linia ${e.line}: ${e.reason}`}</li>
              ))}
              {errorCount > 10 && <li>{`… i ${errorCount - 10} więcej`}</li>}
            </ul>
          </div>
        )}
        {rowCount > 0 && (
          <div className="flex min-w-0 flex-col gap-1">
            <p id={rowsHeading} className="text-sm font-medium">{`Podgląd (pierwsze ${shown.length} z ${countOf(rowCount, { one: 'wiersza', few: 'wierszy', many: 'wierszy' })})`}</p>
            <div
              role="region"
              tabIndex={0}
              aria-labelledby={rowsHeading}
              className="max-h-64 overflow-auto rounded-md border outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <table className="w-full text-xs">
                <thead className="bg-muted/50 text-left">
                  <tr>
                    {['Ticker', 'Typ', 'Data', 'Ilość', 'Cena', 'Waluta'].map((h) => (
                      <th key={h} className="px-2 py-1 font-medium">
                        {h}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {shown.map((row) => (
                    <tr key={row.line} className="border-t">
                      <td className="max-w-40 truncate px-2 py-1">{row.ticker}</td>
                      <td className="px-2 py-1">{row.transactionType}</td>
                      <td className="px-2 py-1 tabular-nums">{new Date(row.date).toISOString().slice(0, 10)}</td>
                      <td className="px-2 py-1 text-right tabular-nums">{formatPlaces(row.quantity, 4)}</td>
                      <td className="px-2 py-1 text-right tabular-nums">{formatPlaces(row.price, 2)}</td>
                      <td className="px-2 py-1">{row.currency}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </div>
        )}
        <DialogFooter>
          <Button variant="destructive" disabled={importing || noRows} onClick={onReplace} data-testid="csv-replace">
            Wyczyść i Importuj
          </Button>
          <Button disabled={importing || noRows} onClick={onAppend} data-testid="csv-append">
            {importing ? 'Importowanie…' : 'Dopisz do portfela'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function DecryptDialog({
  text,
  onCloseAutoFocus,
  onClose,
  onDecrypted,
  onInvalid,
}: {
  text: FileText | null;
  onCloseAutoFocus: (event: Event) => void;
  onClose: () => void;
  onDecrypted: (plain: CheckedBackup) => void;
  onInvalid: (message: string) => void;
}): ReactNode {
  const [working, setWorking] = useState(false);
  return (
    <Dialog open={text !== null} onOpenChange={(next) => !next && !working && onClose()}>
      <DialogContent data-testid="decrypt-dialog" onCloseAutoFocus={onCloseAutoFocus}>
        {/* The form lives only while the dialog is open, so closing forgets the password and the error. */}
        {text !== null && (
          <DecryptForm
            text={text}
            working={working}
            setWorking={setWorking}
            onClose={onClose}
            onDecrypted={onDecrypted}
            onInvalid={onInvalid}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}

function DecryptForm({
  text,
  working,
  setWorking,
  onClose,
  onDecrypted,
  onInvalid,
}: {
  text: FileText;
  working: boolean;
  setWorking: (working: boolean) => void;
  onClose: () => void;
  onDecrypted: (plain: CheckedBackup) => void;
  onInvalid: (message: string) => void;
}) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  // The field is disabled while the file is decrypted, which drops its focus; a failure gives it back.
  const [passwordRef, refocusPassword] = useRefocus<HTMLInputElement>();

  const decrypt = async () => {
    if (!getBackupEncryption()) return;
    setWorking(true);
    setError(null);
    try {
      onDecrypted(await checkEncryptedBackup(text, password));
    } catch (failure) {
      if (failure instanceof CoreError) {
        // Decrypted, but not a backup the program restores.
        onInvalid(messageOr(failure));
        return;
      }
      if (failure instanceof WrongSecretError) {
        setError('Nieprawidłowe hasło');
        setPassword('');
      } else if (failure instanceof UnsupportedEnvelopeError) {
        setError('Ta kopia pochodzi z nowszej wersji Vexilora.');
      } else if (failure instanceof CorruptPayloadError || failure instanceof MalformedEnvelopeError) {
        setError('Plik kopii jest uszkodzony i nie da się go odczytać.');
      } else {
        setError('Nie udało się odszyfrować kopii. Spróbuj ponownie.');
      }
      refocusPassword();
    } finally {
      setWorking(false);
    }
  };

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(event) => {
        event.preventDefault();
        void decrypt();
      }}
    >
      <DialogHeader>
        <DialogTitle>Zaszyfrowana kopia zapasowa</DialogTitle>
      </DialogHeader>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor="decrypt-password">Hasło główne tej kopii</Label>
        <Input
          ref={passwordRef}
          id="decrypt-password"
          type="password"
          autoComplete="current-password"
          autoFocus
          value={password}
          disabled={working}
          onChange={(event) => setPassword(event.target.value)}
        />
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DialogFooter>
        <Button type="button" variant="outline" disabled={working} onClick={onClose}>
          Anuluj
        </Button>
        <Button type="submit" disabled={working || password.length === 0}>
          {working ? 'Odszyfrowywanie…' : 'Odszyfruj'}
        </Button>
      </DialogFooter>
    </form>
  );
}
