/// <reference lib="webworker" />
import { Core, CoreError, coreFromModule, type CoreLogEntry } from './client';
import { type EngineReply, type EngineRequest, type FileText, holdsAscii, textOf, utf8Of } from './engineProtocol';
import { decryptBackup, ENCRYPTED_BACKUP_FORMAT, isEncryptedBackup } from '../lib/protection/encryptedBackup';
import { fileAnswer } from './fileAnswer';

/*
 * The background engine: a second instance of the same engine, in a worker, for the work that reads
 * or writes a whole file (a transactions file's parse and import, a backup's check and restore). It
 * holds a copy of the page's database, handed over for each job; what it writes goes back to the page
 * as a new image, so the page's database keeps one writer. The page's thread keeps painting meanwhile.
 */

const scope = self as unknown as DedicatedWorkerGlobalScope;

let core: Promise<Core> | null = null;
let logs: CoreLogEntry[] = [];

function reply(message: EngineReply, transfer: Transferable[] = []): void {
  scope.postMessage(message, transfer);
}

function failure(error: unknown): EngineReply['error'] {
  if (error instanceof CoreError) return { kind: 'core', code: error.code, message: error.message, fields: error.fields };
  if (error instanceof Error) return { kind: 'other', name: error.name, message: error.message };
  return { kind: 'other', name: 'Error', message: String(error) };
}

async function handle(request: EngineRequest): Promise<{ value: unknown; transfer?: Transferable[] }> {
  if (request.kind === 'init') {
    core = coreFromModule(request.module, (entries) => {
      if (entries) logs.push(...entries);
    });
    await core;
    return { value: null };
  }
  if (!core) throw new Error('The background engine was not started');
  const engine = await core;
  switch (request.kind) {
    case 'open':
      engine.open(request.image ? new Uint8Array(request.image) : null, { exported: true });
      return { value: null };
    case 'stage': {
      const bytes = await bytesOf(request.text);
      return { value: bytes ? engine.stageBytes(bytes) : engine.stage(await textOf(request.text)) };
    }
    case 'stageBackup': {
      // A plain backup (most files) is staged from its bytes; a file naming the encrypted format is
      // read as a text, to tell.
      const bytes = await bytesOf(request.text);
      if (bytes && !holdsAscii(bytes, ENCRYPTED_BACKUP_FORMAT)) return { value: engine.stageBytes(bytes) };
      const text = await textOf(request.text);
      return { value: isEncryptedBackup(text) ? 'encrypted' : engine.stage(text) };
    }
    case 'stageDecrypted':
      return { value: engine.stage(await decryptBackup(await textOf(request.text), request.password)) };
    case 'release':
      engine.release(request.handle);
      return { value: null };
    case 'call':
      return { value: callByName(engine, request.operation, request.args) };
    case 'file': {
      const answer = callByName(engine, request.operation, request.args) as { text: string };
      return { value: await fileAnswer(answer, request.encryptWith) };
    }
    case 'export': {
      const image = engine.exportImage();
      return { value: image.buffer, transfer: [image.buffer] };
    }
    case 'warmUp':
      for (const { operation, args } of request.calls) {
        try {
          callByName(engine, operation, args);
        } catch {
          // A figure that cannot be had here compiled what it ran of its code all the same.
        }
      }
      logs = [];
      return { value: null };
  }
}

/** An operation named by the page's message: the page checked its arguments' types when it asked. */
const callByName = (engine: Core, operation: string, args: unknown): unknown =>
  (engine.call as (op: string, args?: unknown) => unknown)(operation, args);

/** A file's bytes to stage when they are UTF-8, so that no text is made of them; null for a text. */
const bytesOf = (file: FileText): Promise<Uint8Array | null> =>
  typeof file === 'string' ? Promise.resolve(null) : utf8Of(file);

scope.addEventListener('message', (event: MessageEvent<EngineRequest>) => {
  const request = event.data;
  logs = [];
  handle(request).then(
    ({ value, transfer }) => reply({ id: request.id, value, logs }, transfer),
    (error: unknown) => reply({ id: request.id, error: failure(error), logs }),
  );
});
