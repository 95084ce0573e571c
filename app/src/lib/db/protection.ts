import { generateDataKey } from '../protection/crypto';
import {
  type ProtectionKeyState,
  hasEnvelopeMagic,
  makePasswordSlot,
  makeRecoverySlot,
  openPasswordSlot,
  openRecoverySlot,
  parseEnvelope,
} from '../protection/envelope';
import { ProtectionUnavailableError } from '../protection/errors';
import { parseRecoveryKey } from '../protection/recoveryKey';
import { reloadPage } from '../platform/platform';
import {
  getKeyState,
  isProtectionEnabled,
  isWaitingForNewPassword,
  setKeyState,
  setWaitingForNewPassword,
} from './keyState';
import {
  cancelSaveRetry,
  dbEvents,
  flushSave,
  getSaveStatus,
  isStorageUsable,
  storedImageForUnlock,
  switchProtection,
} from './service';

export interface ProtectionStatus {
  enabled: boolean;
  available: boolean;
  mustSetNewPassword: boolean;
}

function requireProtectionAvailable(): void {
  if (!isStorageUsable()) throw new ProtectionUnavailableError();
}

function requireProtection(): ProtectionKeyState {
  const keys = getKeyState();
  if (!keys) throw new Error('Protection is not enabled');
  return keys;
}

/** Checks a password against the key state's password slot: `WrongSecretError` when it does not open. */
async function checkPassword(password: string): Promise<ProtectionKeyState> {
  requireProtectionAvailable();
  const keys = requireProtection();
  await openPasswordSlot(keys.kdf, keys.slots.password, password);
  return keys;
}

/** A new password slot for the same data key; the recovery slot stays, so the recovery key keeps working. */
async function replacePasswordSlot(keys: ProtectionKeyState, password: string): Promise<void> {
  const { kdf, slot } = await makePasswordSlot(keys.dek, password);
  await switchProtection(keys, { ...keys, kdf, slots: { ...keys.slots, password: slot } });
}

/** Turns protection on: a new data key wrapped for the password and for the recovery key's 20 bytes. */
export async function enableProtection({
  password,
  recoveryKey,
}: {
  password: string;
  recoveryKey: Uint8Array;
}): Promise<void> {
  requireProtectionAvailable();
  if (isProtectionEnabled()) throw new Error('Protection is already enabled');
  const dek = await generateDataKey();
  const { kdf, slot } = await makePasswordSlot(dek, password);
  const recovery = await makeRecoverySlot(dek, recoveryKey);
  await switchProtection(null, { dek, kdf, slots: { password: slot, recovery } });
}

/** Turns protection off after checking the password: the next stored image is plain. */
export async function disableProtection(password: string): Promise<void> {
  const keys = await checkPassword(password);
  await switchProtection(keys, null);
  setWaitingForNewPassword(false);
}

export async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
  const keys = await checkPassword(currentPassword);
  await replacePasswordSlot(keys, newPassword);
}

export async function verifyMasterPassword(password: string): Promise<void> {
  await checkPassword(password);
}

async function readStoredEnvelope() {
  const stored = await storedImageForUnlock();
  if (!stored || !hasEnvelopeMagic(stored)) throw new Error('The stored database is not encrypted');
  return parseEnvelope(stored);
}

/** Opens the stored header's password slot and keeps the key; the caller then opens the database. */
export async function unlockWithPassword(password: string): Promise<void> {
  const { header } = await readStoredEnvelope();
  const dek = await openPasswordSlot(header.kdf, header.slots.password, password);
  setKeyState({ dek, kdf: header.kdf, slots: header.slots });
}

/** As the password unlock, through the recovery slot; a new password must then be set. */
export async function unlockWithRecoveryKey(typed: string): Promise<void> {
  const recoveryBytes = parseRecoveryKey(typed);
  const { header } = await readStoredEnvelope();
  const dek = await openRecoverySlot(header.slots.recovery, recoveryBytes);
  // The old password slot stays until the new password replaces it.
  setKeyState({ dek, kdf: header.kdf, slots: header.slots });
  setWaitingForNewPassword(true);
}

export async function setPasswordAfterRecovery(password: string): Promise<void> {
  requireProtectionAvailable();
  if (!isWaitingForNewPassword()) throw new Error('No recovery unlock is waiting for a new password');
  await replacePasswordSlot(requireProtection(), password);
  setWaitingForNewPassword(false);
}

export function getProtectionStatus(): ProtectionStatus {
  return { enabled: isProtectionEnabled(), available: isStorageUsable(), mustSetNewPassword: isWaitingForNewPassword() };
}

let locking: Promise<void> | null = null;

/**
 * Locks a protected session by reloading the page, which drops the database and its key from memory.
 * The reload waits until everything is stored: while the last save has failed, the data stays open
 * (the save-status banner shows the failure and its retries go on) and the lock completes after the
 * first save that succeeds. Without protection it does nothing; calls while a lock waits join it.
 */
export function lockSession(): Promise<void> {
  if (!isProtectionEnabled()) return Promise.resolve();
  locking ??= lockOnceStored();
  return locking;
}

async function lockOnceStored(): Promise<void> {
  for (;;) {
    await flushSave();
    if (getSaveStatus() !== 'failed') break;
    console.warn('[DB] Lock postponed: the last save failed, waiting for a successful retry');
    await new Promise<void>((resolve) => {
      const onChange = () => {
        if (getSaveStatus() === 'failed') return;
        dbEvents.removeEventListener('save-status-changed', onChange);
        resolve();
      };
      dbEvents.addEventListener('save-status-changed', onChange);
    });
  }
  cancelSaveRetry();
  reloadPage();
}
