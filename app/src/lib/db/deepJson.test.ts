import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

// The core's own limits: stored and outside JSON may nest 128 levels, operation arguments 256.
const STORED_LIMIT = 128;
const ARGUMENT_LIMIT = 256;

const nested = (depth: number): string => '['.repeat(depth) + ']'.repeat(depth);

const indexOfBytes = (haystack: Uint8Array, needle: number[], fromEnd = false): number => {
  const matchesAt = (i: number) => needle.every((b, k) => haystack[i + k] === b);
  if (fromEnd) {
    for (let i = haystack.length - needle.length; i >= 0; i--) if (matchesAt(i)) return i;
  } else {
    for (let i = 0; i + needle.length <= haystack.length; i++) if (matchesAt(i)) return i;
  }
  return -1;
};

/**
 * An image whose asset DEEP holds, in its metadata column, the text of arrays nested `depth`
 * levels: what a damaged or hostile image could hold. The page stores the text as a JSON string;
 * its two quotes are then turned into blanks in the image's bytes (the length stays the same).
 */
async function imageWithDeepMetadata(depth: number): Promise<Uint8Array> {
  const { db, client } = await freshModules(new MemoryStorage());
  await db.initializeDatabase();
  // The test writes past the page's write entry point, straight through the engine.
  const core = await client.loadCore();
  core.call('rows.insert', {
    table: 'assets',
    values: { ticker: 'DEEP', name: 'Deep', type: 'ETF', metadata: nested(depth) },
    now: Date.now(),
  });
  const image = core.exportImage().slice();
  const quote = 0x22;
  const open = indexOfBytes(image, [quote, 0x5b, 0x5b, 0x5b, 0x5b]);
  const close = indexOfBytes(image, [0x5d, 0x5d, 0x5d, 0x5d, quote], true);
  // The text spans overflow pages, which need not follow its first page in the file.
  expect(open).toBeGreaterThan(0);
  expect(close).toBeGreaterThan(0);
  image[open] = 0x20;
  image[close + 4] = 0x20;
  return image;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('deeply nested JSON in the WebAssembly core', () => {
  it.each([3000, 100000])('reads a stored value %i levels deep as invalid for its record only', async (depth) => {
    const { db } = await freshModules(new MemoryStorage(await imageWithDeepMetadata(depth)));
    await db.initializeDatabase();
    const relata = db.getRelataDb();
    const assets = relata.select(db.assets);
    const deep = assets.find((a) => a.ticker === 'DEEP');
    // Handed out as the text it is, like any damaged JSON text; every other record reads normally.
    expect(deep?.metadata as unknown).toBe(` ${nested(depth)} `);
    expect(assets.filter((a) => a.ticker !== 'DEEP' && typeof a.metadata === 'object')).toHaveLength(assets.length - 1);
    expect(relata.call('market.routeFor', { ticker: 'DEEP' })).toEqual({ kind: 'none' });
  });

  it.each([3000, 100000])('refuses arguments %i levels deep with a clear error', async (depth) => {
    const { db, client } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    // The page's own writer would give up first at such depths; the core must hold whatever text it gets.
    vi.spyOn(JSON, 'stringify').mockReturnValueOnce(`{"url":"https://x.test/","entry":${nested(depth)}}`);
    expect(() => client.getLoadedCore().call('network.buildEntry', {} as never)).toThrow(
      expect.objectContaining({ code: 'invalid_argument', message: 'Arguments are nested more than 256 levels deep' }),
    );
    expect(db.getRelataDb().count(db.assets)).toBe(31);
  });

  it('writes and reads values at the limits without exhausting the stack', async () => {
    const { db, client } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    const relata = db.getRelataDb();
    const core = await client.loadCore();
    const atLimit = JSON.parse(nested(STORED_LIMIT)) as unknown;
    core.call('rows.insert', {
      table: 'assets',
      values: { ticker: 'EDGE', name: 'Edge', type: 'ETF', metadata: atLimit },
      now: Date.now(),
    });
    expect(relata.first(db.assets, { ticker: 'EDGE' })?.metadata as unknown).toEqual(atLimit);
    // Arguments just inside their limit are read; a value too deep to store is refused, not stored.
    const tooDeepToStore = JSON.parse(nested(ARGUMENT_LIMIT - 4)) as unknown;
    expect(() =>
      core.call('rows.insert', {
        table: 'assets',
        values: { ticker: 'DEEPER', name: 'Deeper', type: 'ETF', metadata: tooDeepToStore },
        now: Date.now(),
      }),
    ).toThrow('Invalid value for assets.metadata');
    expect(relata.first(db.assets, { ticker: 'DEEPER' })).toBeUndefined();
  });
});
