import { describe, expect, it } from 'vitest';
import { decodeBase64, encodeBase64, encodeBase64Chunked, generateDataKey, randomBytes } from './crypto';
import {
  type ProtectionKeyState,
  buildEnvelopePrefix,
  classifyEnvelope,
  makePasswordSlot,
  makeRecoverySlot,
  openPasswordSlot,
  openPayload,
  openRecoverySlot,
  parseEnvelope,
  sealWithKeyState,
} from './envelope';
import * as errors from './errors';
import { encodeRecoveryKey, generateRecoveryKey, groupRecoveryKey, parseRecoveryKey } from './recoveryKey';

const b64 = (n: number, fill = 1) => encodeBase64(new Uint8Array(n).fill(fill));
const validHeader = () => ({
  v: 1,
  cipher: 'AES-256-GCM',
  iv: b64(12),
  kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 600000 },
  slots: {
    password: { salt: b64(16), iv: b64(12), wrapped: b64(48) },
    recovery: { kdf: 'HKDF-SHA-256', salt: b64(16), iv: b64(12), wrapped: b64(48) },
  },
});

/** Magic, a length field (the real one unless given) and the header bytes, then `tail` bytes. */
function rawEnvelope(header: string | Uint8Array, tail = 16, length?: number): Uint8Array {
  const text = typeof header === 'string' ? new TextEncoder().encode(header) : header;
  const out = new Uint8Array(12 + text.length + tail);
  out.set(new TextEncoder().encode('VEXILOR\0'));
  new DataView(out.buffer).setUint32(8, length ?? text.length);
  out.set(text, 12);
  return out;
}
const withHeader = (edit: (h: ReturnType<typeof validHeader>) => void) => {
  const h = validHeader();
  edit(h);
  return rawEnvelope(JSON.stringify(h));
};
const magic = new TextEncoder().encode('VEXILOR\0');
/** A JSON list inside a list, 100,000 deep: the platform's JSON writer runs out of stack on it. */
const deeplyNested = `${'['.repeat(100_000)}${']'.repeat(100_000)}`;

describe('reading an envelope', () => {
  const M = errors.MalformedEnvelopeError;
  const U = errors.UnsupportedEnvelopeError;
  it.each([
    ['7 bytes that begin like the magic', magic.slice(0, 7), M, 'Missing envelope magic'],
    ['a plain SQLite image', new TextEncoder().encode('SQLite format 3\0'), M, 'Missing envelope magic'],
    ['the magic alone', magic, M, 'Truncated envelope prefix'],
    ['magic and 3 length bytes', new Uint8Array([...magic, 0, 0, 0]), M, 'Truncated envelope prefix'],
    ['a header length of 0', rawEnvelope('', 40, 0), M, 'Header length out of range'],
    ['fewer than 16 bytes after the header', rawEnvelope('{"v":1}', 15), M, 'Header length out of range'],
    ['a length beyond the end', rawEnvelope('{"v":1}', 16, 0xffffffff), M, 'Header length out of range'],
    ['invalid UTF-8', rawEnvelope(new Uint8Array([0x7b, 0xff, 0x7d])), M, 'Header is not valid JSON'],
    ['text that is not JSON', rawEnvelope('{v:1}'), M, 'Header is not valid JSON'],
    ['a JSON list', rawEnvelope('[1]'), M, 'Header has no version'],
    ['JSON null', rawEnvelope('null'), M, 'Header has no version'],
    ['an object without v', rawEnvelope('{"cipher":"AES-256-GCM"}'), M, 'Header has no version'],
    ['version 2', withHeader((h) => (h.v = 2)), U, 'Unsupported envelope version: 2'],
    ['the version as a text', rawEnvelope('{"v":"1"}'), U, 'Unsupported envelope version: 1'],
    ['a version nested too deeply to write out', rawEnvelope(`{"v":${deeplyNested}}`), U, 'Unsupported envelope version: (nested too deeply to show)'],
    ['iterations above the limit', withHeader((h) => (h.kdf.iterations = 10000001)), M, 'Header fields are invalid'],
    ['iterations 0', withHeader((h) => (h.kdf.iterations = 0)), M, 'Header fields are invalid'],
    ['fractional iterations', withHeader((h) => (h.kdf.iterations = 1.5)), M, 'Header fields are invalid'],
    ['a wrapped key of 47 bytes', withHeader((h) => (h.slots.password.wrapped = b64(47))), M, 'Header fields are invalid'],
    ['a salt of 15 bytes', withHeader((h) => (h.slots.recovery.salt = b64(15))), M, 'Header fields are invalid'],
    ['an IV that is not base64', withHeader((h) => (h.iv = 'AAAA AAAA AAAA AAA=')), M, 'Header fields are invalid'],
    ['another cipher', withHeader((h) => (h.cipher = 'AES-128-GCM')), M, 'Header fields are invalid'],
    ['another recovery derivation', withHeader((h) => (h.slots.recovery.kdf = 'PBKDF2')), M, 'Header fields are invalid'],
    ['no recovery slot', withHeader((h) => delete (h.slots as Partial<typeof h.slots>).recovery), M, 'Header fields are invalid'],
  ])('refuses %s', (_name, bytes, errorClass, message) => {
    let thrown: unknown;
    try {
      parseEnvelope(bytes);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(errorClass);
    expect((thrown as Error).message).toBe(message);
    expect((thrown as Error).name).toBe(errorClass.name);
  });

  it.each([
    ['an extra header key', withHeader((h) => Object.assign(h, { note: 'x' }))],
    ['the largest iteration count', withHeader((h) => (h.kdf.iterations = 10000000))],
    ['base64 without its padding', withHeader((h) => (h.iv = b64(12).replace(/=+$/, '')))],
    ['keys in another order', rawEnvelope(JSON.stringify((({ v, ...rest }) => ({ ...rest, v }))(validHeader())))],
  ])('accepts %s', (_name, bytes) => {
    const { header, aad, ciphertext } = parseEnvelope(bytes);
    expect(header.v).toBe(1);
    expect(aad.length + ciphertext.length).toBe(bytes.length);
    expect(classifyEnvelope(bytes)).toBe('encrypted');
  });

  it('classifies what it cannot read', () => {
    expect(classifyEnvelope(withHeader((h) => (h.v = 2)))).toBe('unsupported');
    expect(classifyEnvelope(rawEnvelope('[1]'))).toBe('corrupt');
    expect(classifyEnvelope(magic)).toBe('corrupt');
  });

  it('gives each error its class name and default message', () => {
    const defaults: [new () => Error, string][] = [
      [errors.WrongSecretError, 'Wrong password or recovery key'],
      [errors.CorruptPayloadError, 'Encrypted payload failed authentication'],
      [errors.MalformedEnvelopeError, 'Malformed envelope'],
      [errors.UnsupportedEnvelopeError, 'Unsupported envelope version'],
      [errors.InvalidRecoveryKeyError, 'Invalid recovery key format'],
    ];
    for (const [ErrorClass, message] of defaults) {
      const error = new ErrorClass();
      expect([error.name, error.message]).toEqual([ErrorClass.name, message]);
    }
  });
});

describe('sealing and opening', () => {
  const image = randomBytes(5000);
  const recovery = generateRecoveryKey();
  const keyState = (async (): Promise<ProtectionKeyState> => {
    const dek = await generateDataKey();
    const { kdf, slot } = await makePasswordSlot(dek, 'zażółć gęślą jaźń');
    return { dek, kdf, slots: { password: slot, recovery: await makeRecoverySlot(dek, recovery.bytes) } };
  })();

  it('writes the format: magic, big-endian length, compact header in order, new IV each save, same slots', async () => {
    const keys = await keyState;
    const first = await sealWithKeyState(keys, image);
    const second = await sealWithKeyState(keys, image);
    const n = new DataView(first.buffer).getUint32(8, false);
    const text = new TextDecoder().decode(first.subarray(12, 12 + n));
    expect(first.subarray(0, 8)).toEqual(magic);
    expect(text).toMatch(
      /^\{"v":1,"cipher":"AES-256-GCM","iv":"[A-Za-z0-9+/]{16}","kdf":\{"name":"PBKDF2","hash":"SHA-256","iterations":600000\},"slots":\{"password":\{"salt":"[^"]{24}","iv":"[^"]{16}","wrapped":"[^"]{64}"\},"recovery":\{"kdf":"HKDF-SHA-256","salt":"[^"]{24}","iv":"[^"]{16}","wrapped":"[^"]{64}"\}\}\}$/,
    );
    expect(first.length).toBe(12 + n + image.length + 16);
    const [a, b] = [parseEnvelope(first), parseEnvelope(second)];
    expect(a.header.iv).not.toBe(b.header.iv);
    expect(a.ciphertext).not.toEqual(b.ciphertext);
    expect(a.header.slots).toEqual(b.header.slots);
    expect(await openPayload(b, keys.dek)).toEqual(image);
  });

  it('opens the data key with the password (in any Unicode normal form) and with the recovery key only', async () => {
    const keys = await keyState;
    const parsed = parseEnvelope(await sealWithKeyState(keys, image));
    const { kdf, slots } = parsed.header;
    const decomposed = 'zażółć gęślą jaźń'.normalize('NFD');
    expect(await openPayload(parsed, await openPasswordSlot(kdf, slots.password, decomposed))).toEqual(image);
    const typed = recovery.display.toLowerCase().replace(/-/g, ' ');
    expect(await openPayload(parsed, await openRecoverySlot(slots.recovery, parseRecoveryKey(typed)))).toEqual(image);

    await expect(openPasswordSlot(kdf, slots.password, 'zażółć gęślą jaźn')).rejects.toThrow(errors.WrongSecretError);
    await expect(openRecoverySlot(slots.recovery, generateRecoveryKey().bytes)).rejects.toThrow(errors.WrongSecretError);
    // A slot damaged in its wrapped bytes reads as a wrong secret, not as damaged data.
    const damaged = { ...slots.recovery, wrapped: encodeBase64(decodeBase64(slots.recovery.wrapped).map((x, i) => (i ? x : x ^ 1))) };
    await expect(openRecoverySlot(damaged, recovery.bytes)).rejects.toThrow('Wrong password or recovery key');
  });

  it('refuses a payload whose header, prefix or ciphertext changed by one byte', async () => {
    const keys = await keyState;
    const sealed = await sealWithKeyState(keys, image);
    const n = new DataView(sealed.buffer).getUint32(8, false);
    const text = new TextDecoder().decode(sealed.subarray(12, 12 + n));
    // One symbol of the recovery slot's wrapped key: the header still parses, the additional data differs.
    const at = 12 + text.indexOf('"wrapped":"', text.indexOf('"recovery"')) + 12;
    const flips = [at, sealed.length - 1, 12 + n + 3];
    for (const i of flips) {
      const changed = sealed.slice();
      changed[i] = i === at ? (changed[i] === 0x41 ? 0x42 : 0x41) : changed[i]! ^ 0x01;
      const parsed = parseEnvelope(changed);
      await expect(openPayload(parsed, keys.dek)).rejects.toThrow(
        new errors.CorruptPayloadError('Encrypted payload failed authentication'),
      );
    }
    // The additional data is the stored prefix, not one rebuilt from the parsed header.
    const reordered = JSON.stringify({ ...JSON.parse(text), extra: true });
    const rebuilt = rawEnvelope(reordered, 0);
    const moved = new Uint8Array(rebuilt.length + sealed.length - 12 - n);
    moved.set(rebuilt);
    moved.set(sealed.subarray(12 + n), rebuilt.length);
    await expect(openPayload(parseEnvelope(moved), keys.dek)).rejects.toThrow(errors.CorruptPayloadError);
    expect(buildEnvelopePrefix(parseEnvelope(moved).header)).toEqual(sealed.subarray(0, 12 + n));
  });
});

// The encoder the formats were first written with, byte by byte: the new ones must give its very text.
function referenceBase64(bytes: Uint8Array): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let out = '';
  for (let i = 0; i < bytes.length; i += 3) {
    const n = (bytes[i]! << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    out += alphabet[n >> 18]! + alphabet[(n >> 12) & 63]!;
    out += i + 1 < bytes.length ? alphabet[(n >> 6) & 63]! : '=';
    out += i + 2 < bytes.length ? alphabet[n & 63]! : '=';
  }
  return out;
}

describe('base64', () => {
  // Every length up to 100 (all three padding cases, many times over) and the lengths around the
  // chunks the `btoa` path works in.
  const chunk = 3 * 8192;
  const sizes = [...Array.from({ length: 101 }, (_, n) => n), chunk - 1, chunk, chunk + 1, chunk + 2, 2 * chunk + 1];
  it.each([
    ['the encoder in use', encodeBase64],
    ['btoa over chunks', encodeBase64Chunked],
  ])('%s writes the reference text for every length', (_, encode) => {
    for (const n of sizes) {
      const bytes = randomBytes(n);
      // Bytes that need every bit: all ones and all zeros at the edges of each 3-byte group.
      if (n > 2) bytes.set([0xff, 0x00, 0xff], n - 3);
      expect(encode(bytes), `length ${n}`).toBe(referenceBase64(bytes));
      expect(decodeBase64(encode(bytes)), `length ${n}`).toEqual(bytes);
    }
    // A view into a larger buffer (as Web Crypto's and the engine's results can be) is encoded as itself.
    const whole = randomBytes(64);
    expect(encode(whole.subarray(5, 42))).toBe(referenceBase64(whole.subarray(5, 42)));
  });

  it('encodes padded and decodes forgivingly', () => {
    for (let n = 0; n < 7; n++) {
      const bytes = randomBytes(n);
      const text = encodeBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(decodeBase64(text)).toEqual(bytes);
      expect(decodeBase64(text.replace(/=+$/, ''))).toEqual(bytes);
    }
    for (const bad of ['A', 'AB=C', 'A===', '@@@@', 'AB==CD']) expect(() => decodeBase64(bad)).toThrow();
  });
});

describe('recovery key', () => {
  it('encodes five bits per symbol, most significant first, in eight groups of four', () => {
    expect(groupRecoveryKey(encodeRecoveryKey(new Uint8Array(20)))).toBe(
      '0000-0000-0000-0000-0000-0000-0000-0000',
    );
    expect(encodeRecoveryKey(new Uint8Array(20).fill(255))).toBe('Z'.repeat(32));
    // 0x08 0x86 0x42 0x98 0xE8 = 00001 00010 00011 00100 00101 00110 00111 01000
    const five = new Uint8Array([0x08, 0x86, 0x42, 0x98, 0xe8]);
    expect(encodeRecoveryKey(five)).toBe('12345678');
    const key = generateRecoveryKey();
    expect(key.display).toMatch(/^([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}$/);
    expect(parseRecoveryKey(key.display)).toEqual(key.bytes);
  });

  const digits = '0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ';
  const bytes = parseRecoveryKey(digits);
  it.each([
    ['lower case', digits.toLowerCase()],
    ['without dashes', digits.replace(/-/g, '')],
    ['with spaces, tabs and line breaks', ` ${digits.replace(/-/g, ' ')}\t\n`],
    ['o, i and l for 0 and 1', 'o123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ'],
  ])('reads a key typed %s', (_name, text) => {
    expect(parseRecoveryKey(text)).toEqual(bytes);
  });
  it('reads i and l as 1', () => {
    expect(parseRecoveryKey('i'.repeat(16) + 'L'.repeat(16))).toEqual(parseRecoveryKey('1'.repeat(32)));
  });

  it.each([
    ['31 symbols', digits.slice(0, -1)],
    ['33 symbols', `${digits}0`],
    ['a U', digits.replace('V', 'U')],
    ['a symbol outside the alphabet', digits.replace('Z', '*')],
    ['nothing', ''],
    // Letters that upper-case into alphabet symbols are still not symbols of the key.
    ['a sharp s in place of two symbols', digits.replace('RS', 'ß')],
    ['a ligature in place of two symbols', digits.replace('EF', '\uFB00')],
    ['a dotless i', digits.replace('1', '\u0131')],
  ])('refuses %s', (_name, text) => {
    expect(() => parseRecoveryKey(text)).toThrow(new errors.InvalidRecoveryKeyError('Invalid recovery key format'));
  });
});
