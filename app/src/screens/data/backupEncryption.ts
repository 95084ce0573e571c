/*
 * The encrypted backup as the data screens use it: encrypting a backup's text with the master
 * password, and the offline decrypt page (the background engine recognises and decrypts an encrypted
 * file: `openBackupFile`, `checkEncryptedBackup`). The protection layer installs its implementation
 * at start-up; until it does, backups are plain and these report themselves unavailable.
 */

export interface BackupEncryption {
  /** The backup text encrypted for the current master password; `WrongSecretError` for any other. */
  encrypt(text: string, password: string): Promise<string>;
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
