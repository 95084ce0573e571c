import type { CoreLogEntry } from './client';
import type { CoreErrorCode } from './ops';

/**
 * A file's text, or the file itself: a file is read (and decoded) where its text is used, so a large
 * one never becomes a string on the page's thread.
 */
export type FileText = string | Blob;

/** The text of a `FileText`, decoded as UTF-8 (a byte order mark dropped, as the browser does). */
export const textOf = (file: FileText): Promise<string> =>
  typeof file === 'string' ? Promise.resolve(file) : file.text();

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
