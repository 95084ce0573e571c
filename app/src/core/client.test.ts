import { afterEach, describe, expect, it, vi } from 'vitest';
import { coreWasmBytes } from '../../tests/setup';

// A module that asks for an import the engine's loader never provides, so instantiating it fails.
const UNLINKABLE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x02, 0x0c, 0x01, 0x03, 0x65,
  0x6e, 0x76, 0x04, 0x6e, 0x6f, 0x70, 0x65, 0x00, 0x00,
]);

afterEach(() => {
  vi.unstubAllGlobals();
});

async function freshClient() {
  vi.resetModules();
  return import('./client');
}

describe('loading the engine', () => {
  it('runs from a module compiled ahead, as the page compiles it while it downloads', async () => {
    const client = await freshClient();
    client.setCoreBinaryLoader(() => WebAssembly.compile(coreWasmBytes));
    const core = await client.loadCore();
    core.open(null);
    core.call('db.migrate');
    expect(core.call('rows.count', { table: 'accounts' })).toBe(0);
    expect(client.getLoadedCore()).toBe(core);
  });

  it('fails, and can be tried again, when the compiled module cannot be instantiated', async () => {
    const client = await freshClient();
    client.setCoreBinaryLoader(() => WebAssembly.compile(UNLINKABLE));
    await expect(client.loadCore()).rejects.toThrow(/instantiate/);
    client.setCoreBinaryLoader(async () => coreWasmBytes);
    await expect(client.loadCore()).resolves.toBeDefined();
  });

  it('compiles the served file once per page, and fetches it again after a failure', async () => {
    const { startCompilingEngine, CORE_WASM_PATH } = await import('./engineBinary');
    const fetched: string[] = [];
    let status = 503;
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(status === 200 ? coreWasmBytes : null, {
        status,
        headers: { 'content-type': 'application/wasm' },
      });
    });
    await expect(startCompilingEngine()).rejects.toThrow('Failed to load the database engine: 503');
    status = 200;
    const first = startCompilingEngine();
    expect(startCompilingEngine()).toBe(first);
    expect(await first).toBeInstanceOf(WebAssembly.Module);
    expect(fetched.every((url) => url === CORE_WASM_PATH)).toBe(true);
    expect(fetched.length).toBeGreaterThanOrEqual(2);
  });
});

describe('writing a call into the engine', () => {
  // Long texts are encoded straight into the engine's memory with room guessed from their length:
  // texts of two, three and four bytes a character outgrow that room at once or at the very end.
  it.each([
    ['ASCII', 'a'.repeat(5000)],
    ['two-byte letters', 'ż'.repeat(5000)],
    ['three-byte signs', '„'.repeat(4096)],
    ['surrogate pairs', '😀'.repeat(3000)],
    ['Polish letters after a long ASCII run', `${'a'.repeat(9000)}${'ąęłńóśźż'.repeat(200)}`],
  ])('gives the core a long text whole: %s', async (_, text) => {
    const client = await freshClient();
    client.setCoreBinaryLoader(async () => coreWasmBytes);
    const core = await client.loadCore();
    expect(core.call('dimensions.label', { dimension: 'region', text })).toBe(text);
  });
});

describe('a text with half of a surrogate pair', () => {
  // Pasted or cut in two, an emoji leaves half a pair that no UTF-8 reader accepts: the call goes
  // through with U+FFFD in its place, and everything else in the text stays as typed.
  it.each([
    ['a high half', 'Portfel \uD83D', 'Portfel \uFFFD'],
    ['a low half first', '\uDE80 Rakieta', '\uFFFD Rakieta'],
    ['a whole pair beside a half', '🚀\uD83D', '🚀\uFFFD'],
    ['backslashes typed before the letters ud800', '\\ud800 \\\uD800', '\\ud800 \\\uFFFD'],
  ])('%s', async (_, text, stored) => {
    const client = await freshClient();
    client.setCoreBinaryLoader(async () => coreWasmBytes);
    const core = await client.loadCore();
    expect(core.call('dimensions.label', { dimension: 'region', text })).toBe(stored);
  });
});
