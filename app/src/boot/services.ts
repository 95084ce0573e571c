import { HistorySyncService } from '../lib/history/historySync';
import { encryptBackupWithMasterPassword } from '../lib/protection/masterBackup';
import { registerHistoryRequester } from '../lib/returns/historySeam';
import { setBackupEncryption } from '../screens/data/backupEncryption';

/**
 * Joins the services that meet only in the running page: the returns ask the history synchroniser
 * for what they need, and the data screens encrypt backups through the protection layer.
 */
export function installPageServices(): void {
  registerHistoryRequester(HistorySyncService.getInstance());
  setBackupEncryption({
    encrypt: encryptBackupWithMasterPassword,
    // The decrypt page is loaded only when it is saved.
    loadDecryptToolHtml: async () => (await import('../lib/protection/decryptTool')).DECRYPT_TOOL_HTML,
  });
}
