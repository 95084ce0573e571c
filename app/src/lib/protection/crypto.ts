import { CorruptPayloadError, WrongSecretError } from './errors';

/** Bytes of the AES-GCM authentication tag appended to every ciphertext. */
export const GCM_TAG_LENGTH = 16;
/** A wrapped data key: 32 key bytes and the tag. */
export const WRAPPED_KEY_LENGTH = 48;
/** The HKDF info of the recovery slot; every writer and reader of the format uses exactly this text. */
export const RECOVERY_KDF_INFO = 'vexilor-recovery-v1';

const SALT_LENGTH = 16;
const IV_LENGTH = 12;

export type Bytes = Uint8Array<ArrayBuffer>;

/** Web Crypto takes only views of a plain ArrayBuffer; anything else is copied once. */
export function plainBytes(bytes: Uint8Array): Bytes {
  return bytes.buffer instanceof ArrayBuffer ? (bytes as Bytes) : new Uint8Array(bytes);
}

const subtle = (): SubtleCrypto => globalThis.crypto.subtle;
const utf8 = new TextEncoder();

export function randomBytes(n: number): Bytes {
  const out = new Uint8Array(n);
  // getRandomValues fills at most 65,536 bytes per call.
  for (let at = 0; at < n; at += 65536) globalThis.crypto.getRandomValues(out.subarray(at, Math.min(n, at + 65536)));
  return out;
}

export const randomSalt = (): Bytes => randomBytes(SALT_LENGTH);
export const randomIv = (): Bytes => randomBytes(IV_LENGTH);

/** A new AES-256 data key; extractable only so that the key slots can wrap it. */
export function generateDataKey(): Promise<CryptoKey> {
  return subtle().generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
}

/** PBKDF2-HMAC-SHA-256 over the NFC form of the password: a key that can only wrap and unwrap. */
export async function deriveKeyFromPassword(password: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const base = await subtle().importKey('raw', utf8.encode(password.normalize('NFC')), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return subtle().deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: plainBytes(salt), iterations },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['wrapKey', 'unwrapKey'],
  );
}

/** HKDF-SHA-256 over the 20 recovery-key bytes: a key that can only wrap and unwrap. */
export async function deriveKeyFromRecoveryKey(recoveryBytes: Uint8Array, salt: Uint8Array): Promise<CryptoKey> {
  const base = await subtle().importKey('raw', plainBytes(recoveryBytes), 'HKDF', false, ['deriveKey']);
  return subtle().deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: plainBytes(salt), info: utf8.encode(RECOVERY_KDF_INFO) },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['wrapKey', 'unwrapKey'],
  );
}

export interface WrappedKey {
  iv: Uint8Array;
  wrapped: Uint8Array;
}

/** AES-GCM of the raw data key under a key-encryption key, with a fresh IV and no additional data. */
export async function wrapDataKey(dataKey: CryptoKey, keyEncryptionKey: CryptoKey): Promise<{ iv: Bytes; wrapped: Bytes }> {
  const iv = randomIv();
  const wrapped = new Uint8Array(await subtle().wrapKey('raw', dataKey, keyEncryptionKey, { name: 'AES-GCM', iv }));
  return { iv, wrapped };
}

/** The data key inside a slot; every failure (wrong secret, damaged slot) is a `WrongSecretError`. */
export async function unwrapDataKey(slot: WrappedKey, keyEncryptionKey: CryptoKey): Promise<CryptoKey> {
  try {
    return await subtle().unwrapKey(
      'raw',
      plainBytes(slot.wrapped),
      keyEncryptionKey,
      { name: 'AES-GCM', iv: plainBytes(slot.iv) },
      { name: 'AES-GCM', length: 256 },
      true,
      ['encrypt', 'decrypt'],
    );
  } catch {
    throw new WrongSecretError();
  }
}

export async function encryptWithAad(
  key: CryptoKey,
  iv: Uint8Array,
  plain: Uint8Array,
  additionalData: Uint8Array,
): Promise<Bytes> {
  const params = { name: 'AES-GCM', iv: plainBytes(iv), additionalData: plainBytes(additionalData) };
  return new Uint8Array(await subtle().encrypt(params, key, plainBytes(plain)));
}

/** The plain bytes; any failure (damaged data, prefix or header) is a `CorruptPayloadError`. */
export async function decryptWithAad(
  key: CryptoKey,
  iv: Uint8Array,
  ciphertext: Uint8Array,
  additionalData: Uint8Array,
): Promise<Bytes> {
  try {
    const params = { name: 'AES-GCM', iv: plainBytes(iv), additionalData: plainBytes(additionalData) };
    return new Uint8Array(await subtle().decrypt(params, key, plainBytes(ciphertext)));
  } catch {
    throw new CorruptPayloadError();
  }
}

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const BASE64_VALUE = new Map([...BASE64].map((c, i) => [c, i]));

type ToBase64 = (this: Uint8Array) => string;
const platformToBase64 = (Uint8Array.prototype as { toBase64?: ToBase64 }).toBase64;

// Bytes per `btoa` call: a multiple of 3, so that only the last chunk can end in padding, and few
// enough to pass as the arguments of one call.
const BTOA_CHUNK = 3 * 8192;

/** `encodeBase64` through `btoa`, one chunk at a time; for platforms without `Uint8Array.prototype.toBase64`. */
export function encodeBase64Chunked(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += BTOA_CHUNK) {
    const chunk = bytes.subarray(at, at + BTOA_CHUNK);
    parts.push(btoa(String.fromCharCode.apply(null, chunk as unknown as number[])));
  }
  return parts.join('');
}

/**
 * Standard base64, always padded. An encrypted backup's ciphertext is as large as the backup itself:
 * the platform's encoder does it in a few milliseconds, where a loop over the bytes in script held the
 * page for seconds.
 */
export function encodeBase64(bytes: Uint8Array): string {
  return platformToBase64 ? platformToBase64.call(bytes) : encodeBase64Chunked(bytes);
}

/**
 * Forgiving base64 decoding, as the web platform's: ASCII whitespace is skipped, padding may be left
 * out, and bits left over after the last whole byte are dropped. Throws on text that does not decode.
 */
export function decodeBase64(text: string): Bytes {
  let s = text.replace(/[\t\n\f\r ]/g, '');
  if (s.length % 4 === 0) s = s.replace(/={1,2}$/, '');
  if (s.length % 4 === 1) throw new Error('Invalid base64');
  const out = new Uint8Array(Math.floor((s.length * 6) / 8));
  let bits = 0;
  let value = 0;
  let at = 0;
  for (const c of s) {
    const v = BASE64_VALUE.get(c);
    if (v === undefined) throw new Error('Invalid base64');
    value = ((value << 6) | v) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = (value >> bits) & 0xff;
    }
  }
  return out;
}
