import type { CoreLogEntry } from './client';
import type { CoreErrorCode } from './ops';
import { decodeFileText } from '../lib/platform/decodeFileText';
import { fileBytes } from '../lib/platform/fileBytes';

/**
 * A file's text, or the file itself: a file is read (and decoded) where its text is used, so a large
 * one never becomes a string on the page's thread.
 */
export type FileText = string | Blob;

/**
 * The text of a `FileText`, decoded as a picked file is (`decodeFileText`): UTF-8 with a byte order mark
 * dropped, as the browser does; but a file saved in Windows-1250 or UTF-16 (a backup edited by hand
 * in a Windows editor) keeps its Polish letters instead of restoring replacement characters.
 */
export const textOf = async (file: FileText): Promise<string> =>
  typeof file === 'string' ? file : decodeFileText(await fileBytes(file));

// How much of a file is checked at a time: the pieces of text the check makes are dropped at once.
const CHECK_CHUNK = 1 << 20;

/**
 * A file's bytes as the engine reads its text (UTF-8, a byte order mark dropped), without making the
 * text itself: a file of 90 MB became a string of up to twice that, and its encoding one more copy, on
 * top of the engine's own. Null when the bytes are not valid UTF-8: such a file is read by `textOf`.
 */
export async function utf8Of(file: Blob): Promise<Uint8Array | null> {
  const bytes = await fileBytes(file);
  const decoder = new TextDecoder('utf-8', { fatal: true });
  try {
    for (let at = 0; at < bytes.length; at += CHECK_CHUNK)
      decoder.decode(bytes.subarray(at, at + CHECK_CHUNK), { stream: true });
    decoder.decode();
  } catch {
    return null;
  }
  const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  return bytes.subarray(bom);
}

/** Whether UTF-8 bytes hold an ASCII text. */
export function holdsAscii(bytes: Uint8Array, text: string): boolean {
  const needle = Uint8Array.from(text, (c) => c.charCodeAt(0));
  for (let at = bytes.indexOf(needle[0] ?? 0); at >= 0; at = bytes.indexOf(needle[0] ?? 0, at + 1)) {
    let i = 1;
    while (i < needle.length && bytes[at + i] === needle[i]) i++;
    if (i === needle.length) return true;
  }
  return false;
}

/** What the page asks of the background engine; `id` pairs each answer with its question. */
export type EngineRequest = { id: number } & (
  | { kind: 'init'; module: WebAssembly.Module }
  /** Replaces the engine's database with a copy of the page's (null: an empty one). */
  | { kind: 'open'; image: ArrayBuffer | null }
  | { kind: 'stage'; text: FileText }
  /** Stages a backup file's text, unless it is an encrypted backup (answered as 'encrypted'). */
  | { kind: 'stageBackup'; text: FileText }
  /** Decrypts an encrypted backup with its password and stages the plain text. */
  | { kind: 'stageDecrypted'; text: FileText; password: string }
  | { kind: 'release'; handle: number }
  | { kind: 'call'; operation: string; args: unknown }
  /**
   * Runs an operation that answers a file's `text` and answers the file as a Blob in its place, the rest
   * of the answer beside it; with `encryptWith`, the text encrypted as a backup under that password.
   */
  | { kind: 'file'; operation: string; args: unknown; encryptWith?: string }
  /** The engine's database as an image, handed over (not copied) to the page. */
  | { kind: 'export' }
  /** Makes the calls, their answers and failures dropped (see `warmUp` in lib/db). */
  | { kind: 'warmUp'; calls: WarmUpCall[] }
);

export interface WarmUpCall {
  operation: string;
  args: unknown;
}

export interface EngineReply {
  id: number;
  value?: unknown;
  error?:
    | { kind: 'core'; code: CoreErrorCode; message: string; fields: Record<string, unknown> }
    | { kind: 'other'; name: string; message: string };
  logs: CoreLogEntry[];
}
