import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Plugin } from 'vite';
import { outsideAddresses } from './src/outsideAddresses.ts';

export const CORE_VOCABULARY_ID = 'virtual:core-vocabulary';
const RESOLVED_ID = `\0${CORE_VOCABULARY_ID}`;

interface CoreModule {
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, maxBytes: number): void;
  lengthBytesUTF8(text: string): number;
  _vx_malloc(size: number): number;
  _vx_free(ptr: number): void;
  _vx_call(op: number, args: number): number;
}

/**
 * The constant tables of the core (labels, options, defaults, limits, the destinations with this
 * build's outside hosts), asked of the freshly built core once per build and served to the page as
 * a module, so screens read them synchronously and the texts have one home: the core.
 */
export function coreVocabulary(appDir: string): Plugin {
  let env: Record<string, string> = {};
  let built: Promise<string> | null = null;
  return {
    name: 'vexilor-core-vocabulary',
    configResolved(config) {
      env = config.env;
    },
    resolveId: (id) => (id === CORE_VOCABULARY_ID ? RESOLVED_ID : null),
    load(id) {
      if (id !== RESOLVED_ID) return null;
      built ??= ask(appDir, env);
      return built;
    },
  };
}

async function ask(appDir: string, env: Record<string, string>): Promise<string> {
  const modulePath = resolve(appDir, 'generated/vexilor-core.mjs');
  const wasmPath = resolve(appDir, 'public/sql-wasm-browser.wasm');
  if (!existsSync(modulePath) || !existsSync(wasmPath)) throw new Error('The core is not built yet: run `make core-wasm`');
  const { default: create } = (await import(pathToFileURL(modulePath).href)) as {
    default: (options: { wasmBinary: Uint8Array }) => Promise<CoreModule>;
  };
  const m = await create({ wasmBinary: readFileSync(wasmPath) });
  const text = (s: string) => {
    const size = m.lengthBytesUTF8(s) + 1;
    const ptr = m._vx_malloc(size);
    m.stringToUTF8(s, ptr, size);
    return ptr;
  };
  const call = (operation: string, args: object = {}): unknown => {
    const op = text(operation);
    const json = text(JSON.stringify(args));
    const answer = m._vx_call(op, json);
    m._vx_free(op);
    m._vx_free(json);
    const envelope = JSON.parse(m.UTF8ToString(answer)) as { result?: unknown; error?: { message: string } };
    m._vx_free(answer);
    if (envelope.error) throw new Error(`${operation}: ${envelope.error.message}`);
    return envelope.result;
  };
  const vocabulary = {
    settings: call('settings.vocabulary'),
    minorUnitCurrencies: call('money.minorUnitCurrencies'),
    dimensions: call('dimensions.vocabulary'),
    network: call('network.vocabulary', outsideAddresses(env)),
    nbp: call('nbp.constants'),
    prices: call('prices.vocabulary'),
    sheet: call('sheet.vocabulary'),
    bonds: call('bonds.vocabulary'),
    transactionsCsv: call('transactionsCsv.vocabulary'),
  };
  return `export default ${JSON.stringify(vocabulary)};\n`;
}
