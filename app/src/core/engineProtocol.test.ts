import { describe, expect, it } from 'vitest';
import { holdsAscii, textOf, utf8Of } from './engineProtocol';

const encoder = new TextEncoder();

describe('a file staged from its bytes', () => {
  // The engine must read what it read from the file's text: the same bytes, the byte order mark dropped.
  it.each([
    ['plain text', encoder.encode('Data;Ticker\n2024-01-02;PKO\n')],
    ['Polish letters and a byte order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...encoder.encode('Spółka;Zażółć\n')])],
    ['an empty file', new Uint8Array(0)],
    ['a character split across the checked pieces', encoder.encode(`${'a'.repeat((1 << 20) - 1)}ł${'b'.repeat(10)}`)],
  ])('%s: the bytes of its text', async (_, content) => {
    const file = new Blob([content]);
    const bytes = await utf8Of(file);
    expect(bytes).not.toBeNull();
    // Compared whole at once: an element-by-element comparison of a megabyte takes seconds.
    expect(Buffer.from(bytes!).equals(encoder.encode(await textOf(file)))).toBe(true);
  });

  it('leaves bytes that are not UTF-8 to the text', async () => {
    expect(await utf8Of(new Blob([new Uint8Array([0x41, 0xff, 0x42])]))).toBeNull();
    expect(await utf8Of(new Blob([new Uint8Array([0x41, 0xc5])]))).toBeNull();
  });

  // A backup edited in a Windows editor and saved in its code page or as "Unicode" reaches the engine
  // as a file; its names must come in as written, not as replacement characters.
  const polish = '{"name":"Żabka Północ"}';
  it.each([
    ['Windows-1250', Uint8Array.from([...polish].map((c) => ({ Ż: 0xaf, ó: 0xf3, ł: 0xb3 })[c] ?? c.charCodeAt(0)))],
    ['UTF-16 LE with its byte order mark', new Uint8Array([0xff, 0xfe, ...new Uint8Array(Uint16Array.from(polish, (c) => c.charCodeAt(0)).buffer)])],
  ])('reads a %s file with its letters', async (_, content) => {
    const file = new Blob([content]);
    expect(await utf8Of(file)).toBeNull();
    expect(await textOf(file)).toBe(polish);
  });

  it('finds an ASCII text in the bytes', () => {
    const bytes = encoder.encode('{"ó":1,"format":"vexilor-encrypted-backup"}');
    expect(holdsAscii(bytes, 'vexilor-encrypted-backup')).toBe(true);
    expect(holdsAscii(bytes, 'vexilor-encrypted-backupx')).toBe(false);
    expect(holdsAscii(encoder.encode('vexilor-encrypted-backu'), 'vexilor-encrypted-backup')).toBe(false);
  });
});
