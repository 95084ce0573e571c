import { verifyMasterPassword } from '../db/protection';
import { encryptBackup } from './encryptedBackup';

/**
 * A backup text encrypted with the master password: the password is checked against the database's
 * password slot first (a wrong one throws `WrongSecretError`, and so does any call while protection
 * is off), then the text is encrypted under it. Use it as the `encrypt` step of a backup save.
 */
export async function encryptBackupWithMasterPassword(plainText: string, password: string): Promise<string> {
  await verifyMasterPassword(password);
  return encryptBackup(plainText, password);
}
