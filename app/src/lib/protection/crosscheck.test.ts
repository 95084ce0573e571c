import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { generateDataKey, randomBytes } from './crypto';
import {
  makePasswordSlot,
  makeRecoverySlot,
  openPasswordSlot,
  openPayload,
  openRecoverySlot,
  parseEnvelope,
  sealWithKeyState,
} from './envelope';
import { WrongSecretError } from './errors';
import { generateRecoveryKey, parseRecoveryKey } from './recoveryKey';

// The envelope read and written by Python's `cryptography`, a second implementation of the format:
// Debian's package, under the system's own interpreter (the one the set-up script installs it for).
const PYTHON = '/usr/bin/python3';
const script = resolve(process.cwd(), 'tests/crosscheck/envelope.py');
const dir = mkdtempSync(join(tmpdir(), 'vexilor-envelope-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const password = 'Zażółć gęślą jaźń 2024';
const recovery = generateRecoveryKey();

/** Runs the script with the secrets in its environment, not on its command line. */
function python(action: 'open' | 'seal', input: Uint8Array, options: string[]): Uint8Array {
  const [inPath, outPath] = [join(dir, `${action}.in`), join(dir, `${action}.out`)];
  writeFileSync(inPath, input);
  execFileSync(PYTHON, [script, action, inPath, outPath, ...options], {
    env: { ...process.env, VEXILOR_PASSWORD: password, VEXILOR_RECOVERY: recovery.display.toLowerCase() },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return new Uint8Array(readFileSync(outPath));
}

describe('the envelope agrees with an independent implementation', { timeout: 90_000 }, () => {
  const image = new Uint8Array([...new TextEncoder().encode('SQLite format 3\0'), ...randomBytes(70000)]);

  it('Python opens an envelope the page wrote, with the password and with the recovery key', async () => {
    const dek = await generateDataKey();
    const { kdf, slot } = await makePasswordSlot(dek, password.normalize('NFD'));
    const sealed = await sealWithKeyState(
      { dek, kdf, slots: { password: slot, recovery: await makeRecoverySlot(dek, recovery.bytes) } },
      image,
    );
    expect(python('open', sealed, ['--password', 'env:VEXILOR_PASSWORD'])).toEqual(image);
    expect(python('open', sealed, ['--recovery-key', 'env:VEXILOR_RECOVERY'])).toEqual(image);
  });

  it('the page opens an envelope Python wrote with its header keys in another order and an extra key', async () => {
    const sealed = python('seal', image, [
      '--password',
      'env:VEXILOR_PASSWORD',
      '--recovery-key',
      'env:VEXILOR_RECOVERY',
      '--iterations',
      '210000',
    ]);
    const n = new DataView(sealed.buffer, sealed.byteOffset).getUint32(8);
    expect(new TextDecoder().decode(sealed.subarray(12, 12 + n))).toMatch(/^\{"slots": \{"recovery".*"writer"/);
    const envelope = parseEnvelope(sealed);
    const { kdf, slots } = envelope.header;
    expect(kdf.iterations).toBe(210000);
    expect(await openPayload(envelope, await openPasswordSlot(kdf, slots.password, password))).toEqual(image);
    const fromRecovery = await openRecoverySlot(slots.recovery, parseRecoveryKey(recovery.display));
    expect(await openPayload(envelope, fromRecovery)).toEqual(image);
    await expect(openPasswordSlot(kdf, slots.password, `${password} `)).rejects.toBeInstanceOf(WrongSecretError);
  });
});
