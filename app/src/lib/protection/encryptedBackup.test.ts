import { describe, expect, it } from 'vitest';
import { decryptBackup, encryptBackup, isEncryptedBackup } from './encryptedBackup';
import { CorruptPayloadError, MalformedEnvelopeError, UnsupportedEnvelopeError, WrongSecretError } from './errors';

const PASSWORD = 'Zażółć gęślą jaźń 2024';
const PLAIN = JSON.stringify({ version: 1, timestamp: 1, data: { accounts: [{ name: 'Konto — główne' }] } });

type File = Record<string, unknown> & { kdf: Record<string, unknown>; key: { salt: string; iv: string; wrapped: string } };
const made = encryptBackup(PLAIN, PASSWORD);
const parsedFile = async (): Promise<File> => JSON.parse(await made) as File;

/** Flips the first symbol of a base64 text to another valid one. */
const flip = (text: string) => (text[0] === 'A' ? 'B' : 'A') + text.slice(1);

describe('the encrypted backup', { timeout: 60_000 }, () => {
  it('writes the format compactly, keys in order, and reads back with the composed or decomposed password', async () => {
    const text = await made;
    expect(Object.keys(JSON.parse(text))).toEqual(['format', 'v', 'cipher', 'kdf', 'key', 'iv', 'ciphertext']);
    expect(text).toMatch(/^\{"format":"vexilor-encrypted-backup","v":1,"cipher":"AES-256-GCM","kdf":\{"name":"PBKDF2","hash":"SHA-256","iterations":600000\},"key":\{"salt":"/);
    expect(text.includes('Konto')).toBe(false);
    expect(isEncryptedBackup(text)).toBe(true);
    expect(await decryptBackup(text, PASSWORD.normalize('NFD'))).toBe(PLAIN);
  });

  it('reads a file whose keys are reordered and that carries an extra key', async () => {
    const f = await parsedFile();
    const reordered = { ciphertext: f.ciphertext, note: 'x', iv: f.iv, key: f.key, kdf: f.kdf, cipher: f.cipher, v: 1, format: f.format };
    expect(await decryptBackup(JSON.stringify(reordered, null, 2), PASSWORD)).toBe(PLAIN);
  });

  it.each([
    ['the wrong password', (f: File) => f, 'other password', WrongSecretError],
    ['a changed salt', (f: File) => ({ ...f, key: { ...f.key, salt: flip(f.key.salt) } }), PASSWORD, WrongSecretError],
    ['a changed key IV', (f: File) => ({ ...f, key: { ...f.key, iv: flip(f.key.iv) } }), PASSWORD, WrongSecretError],
    ['a changed wrapped key', (f: File) => ({ ...f, key: { ...f.key, wrapped: flip(f.key.wrapped) } }), PASSWORD, WrongSecretError],
    ['a changed iteration count', (f: File) => ({ ...f, kdf: { ...f.kdf, iterations: 599_999 } }), PASSWORD, WrongSecretError],
    ['a changed payload IV', (f: File) => ({ ...f, iv: flip(f.iv as string) }), PASSWORD, CorruptPayloadError],
    ['a changed ciphertext', (f: File) => ({ ...f, ciphertext: flip(f.ciphertext as string) }), PASSWORD, CorruptPayloadError],
  ])('%s fails as it should', async (_name, change, password, expected) => {
    await expect(decryptBackup(JSON.stringify(change(await parsedFile())), password)).rejects.toBeInstanceOf(expected);
  });

  it.each([
    ['not JSON', () => 'nie JSON', MalformedEnvelopeError, 'Not an encrypted Vexilor backup'],
    ['an array', () => '[]', MalformedEnvelopeError, 'Not an encrypted Vexilor backup'],
    ['a plain backup', () => PLAIN, MalformedEnvelopeError, 'Not an encrypted Vexilor backup'],
    ['no version', (f: File) => ({ ...f, v: undefined }), MalformedEnvelopeError, 'Encrypted backup has no version'],
    ['version 2', (f: File) => ({ ...f, v: 2 }), UnsupportedEnvelopeError, 'Unsupported encrypted backup version: 2'],
    ['version "1"', (f: File) => ({ ...f, v: '1' }), UnsupportedEnvelopeError, 'Unsupported encrypted backup version: 1'],
    [
      'a version nested too deeply to write out',
      (f: File) => JSON.stringify({ ...f, v: 0 }).replace('"v":0', `"v":${'['.repeat(100_000)}${']'.repeat(100_000)}`),
      UnsupportedEnvelopeError,
      'Unsupported encrypted backup version: (nested too deeply to show)',
    ],
    ['10,000,001 iterations', (f: File) => ({ ...f, kdf: { ...f.kdf, iterations: 10_000_001 } }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['1.5 iterations', (f: File) => ({ ...f, kdf: { ...f.kdf, iterations: 1.5 } }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['another cipher', (f: File) => ({ ...f, cipher: 'AES-128-GCM' }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['a short salt', (f: File) => ({ ...f, key: { ...f.key, salt: 'AAAA' } }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['a url-safe IV', (f: File) => ({ ...f, iv: '-_-_-_-_-_-_-_-_' }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['an empty ciphertext', (f: File) => ({ ...f, ciphertext: '' }), MalformedEnvelopeError, 'Encrypted backup fields are invalid'],
    ['a ciphertext of other symbols', (f: File) => ({ ...f, ciphertext: 'ab$c' }), MalformedEnvelopeError, 'Encrypted backup ciphertext is not base64'],
  ])('%s is refused before any key is derived', async (_name, change, expected, message) => {
    const f = await parsedFile();
    const changed = change(f);
    const text = typeof changed === 'string' ? changed : JSON.stringify(changed);
    const started = performance.now();
    const failure = decryptBackup(text, PASSWORD);
    await expect(failure).rejects.toBeInstanceOf(expected);
    await expect(failure).rejects.toThrow(message);
    // A key derivation of 600,000 rounds takes far longer than this.
    expect(performance.now() - started).toBeLessThan(1000);
  });

  it('tells an encrypted backup from other texts', () => {
    expect(isEncryptedBackup('{"format":"vexilor-encrypted-backup"}')).toBe(true);
    for (const text of ['[{"format":"vexilor-encrypted-backup"}]', PLAIN, '', 'null', '{"format":"other"}']) {
      expect(isEncryptedBackup(text)).toBe(false);
    }
  });
});
