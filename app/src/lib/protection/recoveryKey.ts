import { randomBytes } from './crypto';
import { InvalidRecoveryKeyError } from './errors';

/** Crockford's base-32 symbols: no I, L, O or U, so that a key read aloud or retyped stays unambiguous. */
export const RECOVERY_KEY_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
export const RECOVERY_KEY_LENGTH = 32;
export const RECOVERY_KEY_GROUP_SIZE = 4;
const RECOVERY_KEY_BYTES = 20;

export interface RecoveryKey {
  bytes: Uint8Array;
  /** Eight groups of four symbols joined by "-". */
  display: string;
}

/** Five bits per symbol, most significant bit of the first byte first: 20 bytes give 32 symbols. */
export function encodeRecoveryKey(bytes: Uint8Array): string {
  let out = '';
  let value = 0;
  let bits = 0;
  for (const b of bytes) {
    value = ((value << 8) | b) & 0xffff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += RECOVERY_KEY_ALPHABET[(value >> bits) & 31];
    }
  }
  if (bits > 0) out += RECOVERY_KEY_ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

export function groupRecoveryKey(symbols: string): string {
  const groups: string[] = [];
  for (let i = 0; i < symbols.length; i += RECOVERY_KEY_GROUP_SIZE) {
    groups.push(symbols.slice(i, i + RECOVERY_KEY_GROUP_SIZE));
  }
  return groups.join('-');
}

export function generateRecoveryKey(): RecoveryKey {
  const bytes = randomBytes(RECOVERY_KEY_BYTES);
  return { bytes, display: groupRecoveryKey(encodeRecoveryKey(bytes)) };
}

/**
 * The 20 bytes of a typed key. Case, spaces and dashes do not matter, and O, I and L are read as the
 * digits they are mistaken for; anything else outside the alphabet is an `InvalidRecoveryKeyError`.
 */
export function parseRecoveryKey(text: string): Uint8Array {
  // Only the ASCII letters change case: the platform's upper-casing turns some other letters into
  // alphabet symbols (ß into SS, a dotless i into I), which would make 31 typed symbols a whole key.
  const symbols = text
    .replace(/[a-z]/g, (c) => c.toUpperCase())
    .replace(/[\s-]/gu, '')
    .replace(/O/g, '0')
    .replace(/[IL]/g, '1');
  if (symbols.length !== RECOVERY_KEY_LENGTH) throw new InvalidRecoveryKeyError();
  const out = new Uint8Array(RECOVERY_KEY_BYTES);
  let value = 0;
  let bits = 0;
  let at = 0;
  for (const c of symbols) {
    const v = RECOVERY_KEY_ALPHABET.indexOf(c);
    if (v < 0) throw new InvalidRecoveryKeyError();
    value = ((value << 5) | v) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = (value >> bits) & 0xff;
    }
  }
  return out;
}
