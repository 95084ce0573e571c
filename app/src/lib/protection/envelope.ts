import {
  type Bytes,
  GCM_TAG_LENGTH,
  WRAPPED_KEY_LENGTH,
  decodeBase64,
  decryptWithAad,
  deriveKeyFromPassword,
  deriveKeyFromRecoveryKey,
  encodeBase64,
  encryptWithAad,
  randomIv,
  randomSalt,
  unwrapDataKey,
  wrapDataKey,
} from './crypto';
import { MalformedEnvelopeError, UnsupportedEnvelopeError } from './errors';

/** The first bytes of every encrypted database image: the letters VEXILOR and a zero byte. */
export const ENVELOPE_MAGIC = new Uint8Array([0x56, 0x45, 0x58, 0x49, 0x4c, 0x4f, 0x52, 0x00]);
/** The magic and the 4-byte big-endian header length. */
export const ENVELOPE_PREFIX_LENGTH = 12;
/** Iterations of every newly made password slot. */
export const PBKDF2_ITERATIONS = 600_000;
/** The largest iteration count a header may carry: more would let a planted file stall the unlock. */
export const MAX_PBKDF2_ITERATIONS = 10_000_000;

export interface KdfRecord {
  name: 'PBKDF2';
  hash: 'SHA-256';
  iterations: number;
}
export interface PasswordSlot {
  salt: string;
  iv: string;
  wrapped: string;
}
export interface RecoverySlot {
  kdf: 'HKDF-SHA-256';
  salt: string;
  iv: string;
  wrapped: string;
}
export interface KeySlots {
  password: PasswordSlot;
  recovery: RecoverySlot;
}
export interface EnvelopeHeader {
  v: 1;
  cipher: 'AES-256-GCM';
  iv: string;
  kdf: KdfRecord;
  slots: KeySlots;
}
export interface ParsedEnvelope {
  header: EnvelopeHeader;
  /** The stored prefix and header text, byte for byte: the payload's additional data. */
  aad: Uint8Array;
  ciphertext: Uint8Array;
}

export function hasEnvelopeMagic(bytes: Uint8Array): boolean {
  if (bytes.length < ENVELOPE_MAGIC.length) return false;
  return ENVELOPE_MAGIC.every((b, i) => bytes[i] === b);
}

/** The header as compact JSON with its keys in the format's order (unknown keys are not carried on). */
function headerText(h: EnvelopeHeader): string {
  const { password: p, recovery: r } = h.slots;
  return JSON.stringify({
    v: h.v,
    cipher: h.cipher,
    iv: h.iv,
    kdf: { name: h.kdf.name, hash: h.kdf.hash, iterations: h.kdf.iterations },
    slots: {
      password: { salt: p.salt, iv: p.iv, wrapped: p.wrapped },
      recovery: { kdf: r.kdf, salt: r.salt, iv: r.iv, wrapped: r.wrapped },
    },
  });
}

/** Magic, header length and header text: the start of the envelope and the payload's additional data. */
export function buildEnvelopePrefix(header: EnvelopeHeader): Bytes {
  const text = new TextEncoder().encode(headerText(header));
  const out = new Uint8Array(ENVELOPE_PREFIX_LENGTH + text.length);
  out.set(ENVELOPE_MAGIC, 0);
  new DataView(out.buffer).setUint32(ENVELOPE_MAGIC.length, text.length, false);
  out.set(text, ENVELOPE_PREFIX_LENGTH);
  return out;
}

export function buildEnvelope(prefix: Uint8Array, ciphertext: Uint8Array): Bytes {
  const out = new Uint8Array(prefix.length + ciphertext.length);
  out.set(prefix, 0);
  out.set(ciphertext, prefix.length);
  return out;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

function base64Field(v: unknown, length: number): v is string {
  if (typeof v !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(v)) return false;
  try {
    return decodeBase64(v).length === length;
  } catch {
    return false;
  }
}

function validHeader(h: Json): EnvelopeHeader | null {
  const { kdf, slots } = h;
  if (h.cipher !== 'AES-256-GCM' || !base64Field(h.iv, 12)) return null;
  if (!isObject(kdf) || kdf.name !== 'PBKDF2' || kdf.hash !== 'SHA-256') return null;
  const iterations = kdf.iterations;
  if (typeof iterations !== 'number' || !Number.isInteger(iterations)) return null;
  if (iterations < 1 || iterations > MAX_PBKDF2_ITERATIONS) return null;
  if (!isObject(slots) || !isObject(slots.password) || !isObject(slots.recovery)) return null;
  const { password: p, recovery: r } = slots;
  if (!base64Field(p.salt, 16) || !base64Field(p.iv, 12) || !base64Field(p.wrapped, WRAPPED_KEY_LENGTH)) return null;
  if (r.kdf !== 'HKDF-SHA-256') return null;
  if (!base64Field(r.salt, 16) || !base64Field(r.iv, 12) || !base64Field(r.wrapped, WRAPPED_KEY_LENGTH)) return null;
  return {
    v: 1,
    cipher: 'AES-256-GCM',
    iv: h.iv as string,
    kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations },
    slots: {
      password: { salt: p.salt, iv: p.iv, wrapped: p.wrapped },
      recovery: { kdf: 'HKDF-SHA-256', salt: r.salt, iv: r.iv, wrapped: r.wrapped },
    },
  };
}

/**
 * A version that is not 1, as text for the error: a list or an object as its JSON. One nested deeper
 * than the platform's JSON writer can go is not written out, so that reading it still ends in the
 * version error and in nothing else.
 */
export function versionText(v: unknown): string {
  if (typeof v !== 'object' || v === null) return String(v);
  try {
    return JSON.stringify(v);
  } catch {
    return '(nested too deeply to show)';
  }
}

/** Reads an envelope's prefix and header; the checks run in a fixed order, each with its own message. */
export function parseEnvelope(bytes: Uint8Array): ParsedEnvelope {
  if (!hasEnvelopeMagic(bytes)) throw new MalformedEnvelopeError('Missing envelope magic');
  if (bytes.length < ENVELOPE_PREFIX_LENGTH) throw new MalformedEnvelopeError('Truncated envelope prefix');
  const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(ENVELOPE_MAGIC.length, false);
  if (n === 0 || ENVELOPE_PREFIX_LENGTH + n + GCM_TAG_LENGTH > bytes.length) {
    throw new MalformedEnvelopeError('Header length out of range');
  }
  const end = ENVELOPE_PREFIX_LENGTH + n;
  let parsed: unknown;
  try {
    const text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(
      bytes.subarray(ENVELOPE_PREFIX_LENGTH, end),
    );
    parsed = JSON.parse(text);
  } catch {
    throw new MalformedEnvelopeError('Header is not valid JSON');
  }
  if (!isObject(parsed) || !('v' in parsed)) throw new MalformedEnvelopeError('Header has no version');
  if (parsed.v !== 1) throw new UnsupportedEnvelopeError(`Unsupported envelope version: ${versionText(parsed.v)}`);
  const header = validHeader(parsed);
  if (!header) throw new MalformedEnvelopeError('Header fields are invalid');
  return { header, aad: bytes.subarray(0, end), ciphertext: bytes.subarray(end) };
}

/** How stored bytes that carry the magic stand: readable, of another version, or unreadable. */
export function classifyEnvelope(bytes: Uint8Array): 'encrypted' | 'unsupported' | 'corrupt' {
  try {
    parseEnvelope(bytes);
    return 'encrypted';
  } catch (error) {
    if (error instanceof UnsupportedEnvelopeError) return 'unsupported';
    if (error instanceof MalformedEnvelopeError) return 'corrupt';
    throw error;
  }
}

/** The key material of a protected database: the data key and the two slots that wrap it. */
export interface ProtectionKeyState {
  dek: CryptoKey;
  kdf: KdfRecord;
  slots: KeySlots;
}

/** A new password slot for the data key, at the current iteration count. */
export async function makePasswordSlot(
  dataKey: CryptoKey,
  password: string,
): Promise<{ kdf: KdfRecord; slot: PasswordSlot }> {
  const salt = randomSalt();
  const kdf: KdfRecord = { name: 'PBKDF2', hash: 'SHA-256', iterations: PBKDF2_ITERATIONS };
  const { iv, wrapped } = await wrapDataKey(dataKey, await deriveKeyFromPassword(password, salt, kdf.iterations));
  return { kdf, slot: { salt: encodeBase64(salt), iv: encodeBase64(iv), wrapped: encodeBase64(wrapped) } };
}

export async function makeRecoverySlot(dataKey: CryptoKey, recoveryBytes: Uint8Array): Promise<RecoverySlot> {
  const salt = randomSalt();
  const { iv, wrapped } = await wrapDataKey(dataKey, await deriveKeyFromRecoveryKey(recoveryBytes, salt));
  return { kdf: 'HKDF-SHA-256', salt: encodeBase64(salt), iv: encodeBase64(iv), wrapped: encodeBase64(wrapped) };
}

/** The data key in the password slot, derived at the iterations the header records. */
export async function openPasswordSlot(kdf: KdfRecord, slot: PasswordSlot, password: string): Promise<CryptoKey> {
  const key = await deriveKeyFromPassword(password, decodeBase64(slot.salt), kdf.iterations);
  return unwrapDataKey({ iv: decodeBase64(slot.iv), wrapped: decodeBase64(slot.wrapped) }, key);
}

export async function openRecoverySlot(slot: RecoverySlot, recoveryBytes: Uint8Array): Promise<CryptoKey> {
  const key = await deriveKeyFromRecoveryKey(recoveryBytes, decodeBase64(slot.salt));
  return unwrapDataKey({ iv: decodeBase64(slot.iv), wrapped: decodeBase64(slot.wrapped) }, key);
}

/**
 * An envelope in its two stored parts: the prefix (magic, length, header), known at once, and the
 * ciphertext, which Web Crypto hands back in a buffer of its own. Stored one after the other they are
 * the envelope byte for byte; a writer that takes parts never copies the ciphertext into a third buffer.
 */
export interface SealedParts {
  prefix: Bytes;
  ciphertext: Promise<Bytes>;
}

/** What sealing one image takes besides the data key: a new payload IV and the prefix that names it. */
export interface SealStart {
  iv: Bytes;
  prefix: Bytes;
}

/** A new payload IV and the envelope prefix for it, the key state's slots unchanged. */
export function startSeal(keys: ProtectionKeyState): SealStart {
  const iv = randomIv();
  const header: EnvelopeHeader = { v: 1, cipher: 'AES-256-GCM', iv: encodeBase64(iv), kdf: keys.kdf, slots: keys.slots };
  return { iv, prefix: buildEnvelopePrefix(header) };
}

/** The envelope of an image in parts: the key state's slots unchanged, a new payload IV at every call. */
export function sealPartsWithKeyState(keys: ProtectionKeyState, image: Uint8Array): SealedParts {
  const { iv, prefix } = startSeal(keys);
  // Encrypted straight from the caller's bytes, with the prefix as the additional data.
  return { prefix, ciphertext: encryptWithAad(keys.dek, iv, image, prefix) };
}

/** The envelope of an image as one buffer. */
export async function sealWithKeyState(keys: ProtectionKeyState, image: Uint8Array): Promise<Bytes> {
  const { prefix, ciphertext } = sealPartsWithKeyState(keys, image);
  return buildEnvelope(prefix, await ciphertext);
}

/** The plain image of a parsed envelope; a damaged payload is a `CorruptPayloadError`. */
export function openPayload(envelope: ParsedEnvelope, dataKey: CryptoKey): Promise<Bytes> {
  return decryptWithAad(dataKey, decodeBase64(envelope.header.iv), envelope.ciphertext, envelope.aad);
}
