import {
  type ProtectionKeyState,
  classifyEnvelope,
  hasEnvelopeMagic,
  openPayload,
  parseEnvelope,
  sealPartsWithKeyState,
} from '../protection/envelope';
import type { ImageParts } from './storage';
import {
  CorruptDatabaseError,
  CorruptPayloadError,
  DatabaseLockedError,
  MalformedEnvelopeError,
  UnsupportedDatabaseError,
  UnsupportedEnvelopeError,
} from '../protection/errors';

/**
 * The key material of the open database. It lives only in this module's memory for the life of the
 * page and is never stored, logged or handed to the core; a reload is what drops it.
 */
let keyState: ProtectionKeyState | null = null;
let mustSetNewPassword = false;

export const getKeyState = (): ProtectionKeyState | null => keyState;
export function setKeyState(next: ProtectionKeyState | null): void {
  keyState = next;
}
export const isProtectionEnabled = (): boolean => keyState !== null;
export const isWaitingForNewPassword = (): boolean => mustSetNewPassword;
export function setWaitingForNewPassword(waiting: boolean): void {
  mustSetNewPassword = waiting;
}

/** Drops the key state and the recovery flag (the service drops its cached stored image itself). */
export function forgetKeyState(): void {
  keyState = null;
  mustSetNewPassword = false;
}

/**
 * The bytes to store, in parts: the image itself while protection is off; while on, its envelope with a
 * fresh IV as the prefix and the ciphertext, which is still being encrypted when this returns.
 */
export function sealImage(image: Uint8Array): ImageParts {
  const keys = keyState;
  if (!keys) return [image];
  const { prefix, ciphertext } = sealPartsWithKeyState(keys, image);
  return [prefix, ciphertext];
}

/** The plain image inside stored bytes that carry the envelope magic. */
export async function openImage(stored: Uint8Array): Promise<Uint8Array> {
  let envelope;
  try {
    envelope = parseEnvelope(stored);
  } catch (error) {
    if (error instanceof UnsupportedEnvelopeError) throw new UnsupportedDatabaseError(error.message);
    if (error instanceof MalformedEnvelopeError) throw new CorruptDatabaseError(error.message);
    throw error;
  }
  // A damaged envelope is reported as damaged even while locked.
  if (!keyState) throw new DatabaseLockedError();
  try {
    return await openPayload(envelope, keyState.dek);
  } catch (error) {
    if (error instanceof CorruptPayloadError) throw new CorruptDatabaseError(error.message);
    throw error;
  }
}

export { classifyEnvelope, hasEnvelopeMagic, type ProtectionKeyState };
