import {
  WRAPPED_KEY_LENGTH,
  decodeBase64,
  decryptWithAad,
  deriveKeyFromPassword,
  encodeBase64,
  encryptWithAad,
  generateDataKey,
  randomIv,
  randomSalt,
  unwrapDataKey,
  wrapDataKey,
} from './crypto';
import { MAX_PBKDF2_ITERATIONS, PBKDF2_ITERATIONS, versionText } from './envelope';
import { MalformedEnvelopeError, UnsupportedEnvelopeError } from './errors';

/*
 * A JSON backup encrypted with the master password. It has its own salt and data key, so it stays
 * readable with the password that was current when it was made, whatever later happens to the
 * database's key slots; the recovery key does not open it. The offline decrypt page reads the same
 * format with its own copy of these rules.
 */

export const ENCRYPTED_BACKUP_FORMAT = 'vexilor-encrypted-backup';

export interface EncryptedBackupHeader {
  format: typeof ENCRYPTED_BACKUP_FORMAT;
  v: 1;
  cipher: 'AES-256-GCM';
  kdf: { name: 'PBKDF2'; hash: 'SHA-256'; iterations: number };
  key: { salt: string; iv: string; wrapped: string };
  iv: string;
}

export interface EncryptedBackup extends EncryptedBackupHeader {
  ciphertext: string;
}

const utf8 = new TextEncoder();

/** The payload's additional data: the header as compact JSON in the format's key order, rebuilt from its fields. */
function headerAad(h: EncryptedBackupHeader): Uint8Array {
  return utf8.encode(
    JSON.stringify({
      format: h.format,
      v: h.v,
      cipher: h.cipher,
      kdf: { name: h.kdf.name, hash: h.kdf.hash, iterations: h.kdf.iterations },
      key: { salt: h.key.salt, iv: h.key.iv, wrapped: h.key.wrapped },
      iv: h.iv,
    }),
  );
}

/** The encrypted file's text for a plain backup text, under the given password (checked by the caller). */
export async function encryptBackup(plainText: string, password: string): Promise<string> {
  const dataKey = await generateDataKey();
  const salt = randomSalt();
  const payloadIv = randomIv();
  const kek = await deriveKeyFromPassword(password, salt, PBKDF2_ITERATIONS);
  const { iv: keyIv, wrapped } = await wrapDataKey(dataKey, kek);
  const header: EncryptedBackupHeader = {
    format: ENCRYPTED_BACKUP_FORMAT,
    v: 1,
    cipher: 'AES-256-GCM',
    kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: PBKDF2_ITERATIONS },
    key: { salt: encodeBase64(salt), iv: encodeBase64(keyIv), wrapped: encodeBase64(wrapped) },
    iv: encodeBase64(payloadIv),
  };
  const ciphertext = await encryptWithAad(dataKey, payloadIv, utf8.encode(plainText), headerAad(header));
  const file: EncryptedBackup = { ...header, ciphertext: encodeBase64(ciphertext) };
  return JSON.stringify(file);
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const BASE64_PATTERN = /^[A-Za-z0-9+/]*={0,2}$/;

function decodesTo(v: unknown, length: number): v is string {
  if (typeof v !== 'string' || !BASE64_PATTERN.test(v)) return false;
  try {
    return decodeBase64(v).length === length;
  } catch {
    return false;
  }
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** True for a JSON object whose `format` names the encrypted backup; the import widget branches on it. */
export function isEncryptedBackup(text: string): boolean {
  // A plain backup (most files) is told apart without parsing all of it on the page's thread.
  if (!text.includes(ENCRYPTED_BACKUP_FORMAT)) return false;
  const parsed = parseJson(text);
  return isObject(parsed) && parsed.format === ENCRYPTED_BACKUP_FORMAT;
}

function validHeader(f: Json): EncryptedBackupHeader | null {
  const { kdf, key } = f;
  if (f.cipher !== 'AES-256-GCM') return null;
  if (!isObject(kdf) || kdf.name !== 'PBKDF2' || kdf.hash !== 'SHA-256') return null;
  const iterations = kdf.iterations;
  if (typeof iterations !== 'number' || !Number.isInteger(iterations)) return null;
  if (iterations < 1 || iterations > MAX_PBKDF2_ITERATIONS) return null;
  if (!isObject(key)) return null;
  if (!decodesTo(key.salt, 16) || !decodesTo(key.iv, 12) || !decodesTo(key.wrapped, WRAPPED_KEY_LENGTH)) return null;
  if (!decodesTo(f.iv, 12)) return null;
  if (typeof f.ciphertext !== 'string' || f.ciphertext === '') return null;
  return {
    format: ENCRYPTED_BACKUP_FORMAT,
    v: 1,
    cipher: 'AES-256-GCM',
    kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations },
    key: { salt: key.salt, iv: key.iv, wrapped: key.wrapped },
    iv: f.iv,
  };
}

/**
 * The plain backup text of an encrypted file. Every failure is one of the envelope's errors: a file
 * that is not one or is damaged (`MalformedEnvelopeError`), of a newer format
 * (`UnsupportedEnvelopeError`), the wrong password or a changed key slot (`WrongSecretError`), a
 * changed header or payload (`CorruptPayloadError`). All checks of the fields run before any key
 * derivation, so a planted iteration count cannot stall the page.
 */
export async function decryptBackup(text: string, password: string): Promise<string> {
  const parsed = parseJson(text);
  if (!isObject(parsed) || parsed.format !== ENCRYPTED_BACKUP_FORMAT) {
    throw new MalformedEnvelopeError('Not an encrypted Vexilor backup');
  }
  if (!('v' in parsed)) throw new MalformedEnvelopeError('Encrypted backup has no version');
  if (parsed.v !== 1) throw new UnsupportedEnvelopeError(`Unsupported encrypted backup version: ${versionText(parsed.v)}`);
  const header = validHeader(parsed);
  if (!header) throw new MalformedEnvelopeError('Encrypted backup fields are invalid');
  let ciphertext: Uint8Array;
  try {
    if (!BASE64_PATTERN.test(parsed.ciphertext as string)) throw new Error('Invalid base64');
    ciphertext = decodeBase64(parsed.ciphertext as string);
  } catch {
    throw new MalformedEnvelopeError('Encrypted backup ciphertext is not base64');
  }
  const kek = await deriveKeyFromPassword(password, decodeBase64(header.key.salt), header.kdf.iterations);
  const dataKey = await unwrapDataKey(
    { iv: decodeBase64(header.key.iv), wrapped: decodeBase64(header.key.wrapped) },
    kek,
  );
  const plain = await decryptWithAad(dataKey, decodeBase64(header.iv), ciphertext, headerAad(header));
  return new TextDecoder().decode(plain);
}
