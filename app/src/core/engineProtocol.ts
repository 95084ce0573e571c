import type { CoreLogEntry } from './client';
import type { CoreErrorCode } from './ops';

/** What the page asks of the background engine; `id` pairs each answer with its question. */
export type EngineRequest = { id: number } & (
  | { kind: 'init'; module: WebAssembly.Module }
  /** Replaces the engine's database with a copy of the page's (null: an empty one). */
  | { kind: 'open'; image: ArrayBuffer | null }
  | { kind: 'stage'; text: string }
  /** Decrypts an encrypted backup with its password and stages the plain text. */
  | { kind: 'stageDecrypted'; text: string; password: string }
  | { kind: 'release'; handle: number }
  | { kind: 'call'; operation: string; args: unknown }
  /** The engine's database as an image, handed over (not copied) to the page. */
  | { kind: 'export' }
);

export interface EngineReply {
  id: number;
  value?: unknown;
  error?:
    | { kind: 'core'; code: CoreErrorCode; message: string; fields: Record<string, unknown> }
    | { kind: 'other'; name: string; message: string };
  logs: CoreLogEntry[];
}
