import { encryptBackup } from '../lib/protection/encryptedBackup';

/**
 * A file operation's answer with its text made a Blob, encrypted as a backup first with `encryptWith`.
 * The background engine makes it beside the page (and hands the page the Blob, not its bytes); the
 * page's own engine makes it on the page.
 */
export async function fileAnswer<A extends { text: string }>(
  answer: A,
  encryptWith?: string,
): Promise<Omit<A, 'text'> & { file: Blob }> {
  const { text, ...rest } = answer;
  const body = encryptWith === undefined ? text : await encryptBackup(text, encryptWith);
  return { ...rest, file: new Blob([body]) };
}
