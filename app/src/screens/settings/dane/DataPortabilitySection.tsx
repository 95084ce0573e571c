import { useState } from 'react';
import { ignoreSaveCancel, platform } from '../../../lib/platform/platform';
import { exportTransactionsCsv } from '../../../lib/transactionsCsv/transactionsCsv';
import { UI_TEXTS } from '../../../ui/texts';
import { useFocusBack } from '../../../ui/useFocusBack';
import { Button } from '../../../ui/kit/Button';
import { BackupExportDialog } from '../../data/BackupExportDialog';
import { getBackupEncryption } from '../../data/backupEncryption';
import { DataImportWidget } from '../../data/DataImportWidget';
import { useBackupReminder } from '../backupReminder';

const TEXTS = UI_TEXTS.PL.SETTINGS.DATA_PORTABILITY;
const SAVE_FAILED = 'Nie udało się zapisać pliku. Spróbuj ponownie.';

/** Backups, the offline decrypt page, the transactions CSV, and the import of files. */
export function DataPortabilitySection() {
  const { hasUnbackedChanges } = useBackupReminder();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The CSV button is disabled while the file is written, which drops its focus onto the page's body.
  useFocusBack(exporting);

  const saveDecryptTool = async () => {
    setError(null);
    try {
      const encryption = getBackupEncryption();
      if (!encryption) throw new Error('The decrypt page is unavailable');
      const html = await encryption.loadDecryptToolHtml();
      await ignoreSaveCancel(platform.saveFile('vexilor-decrypt.html', html, 'text/html;charset=utf-8'));
    } catch {
      setError(SAVE_FAILED);
    }
  };

  const exportCsv = async () => {
    setError(null);
    setExporting(true);
    try {
      const file = await exportTransactionsCsv();
      await ignoreSaveCancel(platform.saveFile(file.fileName, file.file, file.mimeType));
    } catch {
      setError(SAVE_FAILED);
    } finally {
      setExporting(false);
    }
  };

  return (
    <div className="mt-6 flex flex-col gap-4 border-t pt-6" data-testid="data-portability">
      <div className="flex flex-col gap-1">
        <h4 className="font-semibold">{TEXTS.TITLE}</h4>
        <p className="text-sm text-muted-foreground">{TEXTS.DESCRIPTION}</p>
      </div>
      <div className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1">
          <Button variant="outline" onClick={() => setDialogOpen(true)} data-testid="export-json">
            {TEXTS.EXPORT_JSON_BUTTON}
          </Button>
          {hasUnbackedChanges && (
            <span className="text-xs text-muted-foreground" data-testid="unbacked-changes">
              Są zmiany od ostatniej kopii
            </span>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1">
          <Button variant="outline" onClick={() => void saveDecryptTool()} data-testid="save-decrypt-tool">
            {TEXTS.DECRYPT_TOOL_BUTTON}
          </Button>
          <span className="text-xs text-muted-foreground">{TEXTS.DECRYPT_TOOL_HINT}</span>
        </div>
        <div>
          <Button variant="outline" disabled={exporting} onClick={() => void exportCsv()} data-testid="export-csv">
            {exporting ? TEXTS.EXPORTING : TEXTS.EXPORT_BUTTON}
          </Button>
        </div>
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <hr className="border-border" />
      <DataImportWidget />
      <BackupExportDialog open={dialogOpen} onOpenChange={setDialogOpen} />
    </div>
  );
}
