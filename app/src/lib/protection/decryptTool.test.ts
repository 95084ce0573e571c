import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { afterAll, describe, expect, it } from 'vitest';
import { DECRYPT_TOOL_HTML } from './decryptTool';
import { decryptBackup, encryptBackup } from './encryptedBackup';

interface PageApi {
  decryptBackupText(text: string, password: string): Promise<string>;
  outputName(name: string): string;
}

const script = /<script>([\s\S]*)<\/script>/.exec(DECRYPT_TOOL_HTML)?.[1] ?? '';

/** The page's script on its own, as in a window without a document: only the function is set up. */
function loadPage(crypto: Crypto | null = globalThis.crypto): PageApi {
  const window: Record<string, unknown> = { atob, crypto: crypto ?? undefined };
  runInNewContext(script, { window, TextEncoder, TextDecoder });
  return window.vexilorDecrypt as PageApi;
}

const PASSWORD = 'Zażółć gęślą jaźń 2024';
const PLAIN = JSON.stringify({ version: 1, timestamp: 1, data: { accounts: [{ name: 'Konto — główne 😀' }] } });

async function codeOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return 'ok';
  } catch (error) {
    return (error as { code: string }).code;
  }
}

describe('the offline decrypt page', { timeout: 90_000 }, () => {
  it('is one document with nothing to load, under its policy, with CR LF line ends', () => {
    expect(DECRYPT_TOOL_HTML.startsWith('<!doctype html>\r\n<html lang="pl">')).toBe(true);
    expect(DECRYPT_TOOL_HTML.replace(/\r\n/g, '').includes('\n')).toBe(false);
    expect(DECRYPT_TOOL_HTML.endsWith('</html>\r\n')).toBe(true);
    expect(DECRYPT_TOOL_HTML).toContain(
      `content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'none'; img-src data:; base-uri 'none'; form-action 'none'"`,
    );
    expect(DECRYPT_TOOL_HTML).not.toMatch(/\s(src|href)=|@import|url\(/);
    expect(DECRYPT_TOOL_HTML).toContain('<title>Vexilor — odszyfrowanie kopii</title>');
  });

  it('decrypts what the program wrote, the password in decomposed form too', async () => {
    const page = loadPage();
    const file = await encryptBackup(PLAIN, PASSWORD);
    expect(await page.decryptBackupText(file, PASSWORD.normalize('NFD'))).toBe(PLAIN);
    expect(await codeOf(page.decryptBackupText(file, 'inne hasło'))).toBe('WRONG_PASSWORD');
  });

  it('names each failure by its code, checking every field before any key derivation', async () => {
    const page = loadPage();
    const f = JSON.parse(await encryptBackup(PLAIN, PASSWORD)) as Record<string, unknown> & {
      kdf: object;
      key: { salt: string; iv: string; wrapped: string };
    };
    const flip = (t: string) => (t[0] === 'A' ? 'B' : 'A') + t.slice(1);
    const cases: [string, unknown, string][] = [
      ['not JSON', 'nie JSON', 'NOT_BACKUP'],
      ['a plain backup', PLAIN, 'NOT_BACKUP'],
      ['an array', [f], 'NOT_BACKUP'],
      ['no version', { ...f, v: undefined }, 'MALFORMED'],
      ['version 2', { ...f, v: 2 }, 'UNSUPPORTED_VERSION'],
      [
        'a version nested too deeply to write out',
        JSON.stringify({ ...f, v: 0 }).replace('"v":0', `"v":${'['.repeat(100_000)}${']'.repeat(100_000)}`),
        'UNSUPPORTED_VERSION',
      ],
      ['another cipher', { ...f, cipher: 'AES-128-CBC' }, 'MALFORMED'],
      ['10,000,001 iterations', { ...f, kdf: { ...f.kdf, iterations: 10_000_001 } }, 'MALFORMED'],
      ['no key slot', { ...f, key: 'x' }, 'MALFORMED'],
      ['a short salt', { ...f, key: { ...f.key, salt: 'AAAA' } }, 'MALFORMED'],
      ['a url-safe wrapped key', { ...f, key: { ...f.key, wrapped: f.key.wrapped.replace(/\+/g, '-') + '-' } }, 'MALFORMED'],
      ['an empty ciphertext', { ...f, ciphertext: '' }, 'MALFORMED'],
      ['a changed salt', { ...f, key: { ...f.key, salt: flip(f.key.salt) } }, 'WRONG_PASSWORD'],
      ['a changed key IV', { ...f, key: { ...f.key, iv: flip(f.key.iv) } }, 'WRONG_PASSWORD'],
      ['a changed payload IV', { ...f, iv: flip(f.iv as string) }, 'CORRUPT'],
      ['a changed ciphertext', { ...f, ciphertext: flip(f.ciphertext as string) }, 'CORRUPT'],
    ];
    const codes = await Promise.all(
      cases.map(([, file]) => codeOf(page.decryptBackupText(typeof file === 'string' ? file : JSON.stringify(file), PASSWORD))),
    );
    expect(Object.fromEntries(cases.map(([name], i) => [name, codes[i]]))).toEqual(
      Object.fromEntries(cases.map(([name, , code]) => [name, code])),
    );
    // Without Web Crypto a damaged file is still reported as damaged.
    const bare = loadPage(null);
    expect(await codeOf(bare.decryptBackupText(JSON.stringify({ ...f, iv: 'AAAA' }), PASSWORD))).toBe('MALFORMED');
    expect(await codeOf(bare.decryptBackupText(JSON.stringify(f), PASSWORD))).toBe('NO_WEBCRYPTO');
  });

  it.each([
    ['kopia-zaszyfrowana.json', 'kopia-odszyfrowana.json'],
    ['kopia.JSON', 'kopia-odszyfrowana.json'],
    ['vexilor-backup-2026-12-14-zaszyfrowana.json', 'vexilor-backup-2026-12-14-odszyfrowana.json'],
    ['kopia', 'kopia-odszyfrowana.json'],
  ])('saves %s as %s', (input, output) => {
    expect(loadPage().outputName(input)).toBe(output);
  });
});

// The file read and written by Python's `cryptography` (Debian's package, under the system's own
// interpreter), a second implementation of the format.
const PYTHON = '/usr/bin/python3';
const crosscheck = resolve(process.cwd(), 'tests/crosscheck/backup.py');
const dir = mkdtempSync(join(tmpdir(), 'vexilor-backup-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function python(action: 'decrypt' | 'encrypt', input: string, extra: string[] = []): string {
  const [inPath, outPath] = [join(dir, `${action}.in`), join(dir, `${action}.out`)];
  writeFileSync(inPath, input);
  execFileSync(PYTHON, [crosscheck, action, inPath, outPath, '--password', 'env:VEXILOR_PASSWORD', ...extra], {
    env: { ...process.env, VEXILOR_PASSWORD: PASSWORD.normalize('NFD') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return readFileSync(outPath, 'utf8');
}

describe('the encrypted backup agrees with an independent implementation', { timeout: 90_000 }, () => {
  it('Python decrypts a backup the program wrote', async () => {
    expect(python('decrypt', await encryptBackup(PLAIN, PASSWORD))).toBe(PLAIN);
  });

  it('the program and the decrypt page read a backup Python wrote, keys reordered and one added', async () => {
    const file = python('encrypt', PLAIN, ['--iterations', '210000']);
    expect(file).toMatch(/^\{\s*"ciphertext"[\s\S]*"writer"/);
    expect(await decryptBackup(file, PASSWORD)).toBe(PLAIN);
    expect(await loadPage().decryptBackupText(file, PASSWORD)).toBe(PLAIN);
  });
});
