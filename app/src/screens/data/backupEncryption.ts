/*
 * The encrypted backup as the data screens use it: checking the master password a backup is to be
 * encrypted with (the background engine encrypts it: `saveBackupFile`), and the offline decrypt page (the background engine recognises and decrypts an encrypted
 * file: `openBackupFile`, `checkEncryptedBackup`). The protection layer installs its implementation
 * at start-up; until it does, backups are plain and these report themselves unavailable.
 */

export interface BackupEncryption {
  /** Passes for the current master password; `WrongSecretError` for any other, and while protection is off. */
  verifyPassword(password: string): Promise<void>;
  /** The offline decrypt page, as one HTML text. */
  loadDecryptToolHtml(): Promise<string>;
}

let installed: BackupEncryption | null = null;

export function setBackupEncryption(next: BackupEncryption | null): void {
  installed = next;
}

export function getBackupEncryption(): BackupEncryption | null {
  return installed;
}
