import { HistorySyncService } from '../lib/history/historySync';
import { verifyMasterPassword } from '../lib/db/protection';
import { registerHistoryRequester } from '../lib/returns/historySeam';
import { setBackupEncryption } from '../screens/data/backupEncryption';

/**
 * Joins the services that meet only in the running page: the returns ask the history synchroniser
 * for what they need, and the data screens check a backup's password through the protection layer.
 */
export function installPageServices(): void {
  registerHistoryRequester(HistorySyncService.getInstance());
  setBackupEncryption({
    verifyPassword: verifyMasterPassword,
    // The decrypt page is loaded only when it is saved.
    loadDecryptToolHtml: async () => (await import('../lib/protection/decryptTool')).DECRYPT_TOOL_HTML,
  });
}
