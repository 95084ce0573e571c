// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, freshModules } from '../../../tests/helpers';
import { parseEnvelope } from '../protection/envelope';
import { generateRecoveryKey } from '../protection/recoveryKey';

const PASSWORD = 'correct horse battery';
const recovery = generateRecoveryKey();
const SQLITE_HEADER = new TextEncoder().encode('SQLite format 3\0');
const startsWith = (bytes: Uint8Array | null, prefix: Uint8Array) =>
  bytes !== null && prefix.every((b, i) => bytes[i] === b);
const MAGIC = new TextEncoder().encode('VEXILOR\0');

/** The class name and message a promise fails with (each test's modules are fresh copies, so no instanceof). */
async function failure(promise: Promise<unknown>): Promise<[string, string] | null> {
  try {
    await promise;
    return null;
  } catch (error) {
    return [(error as Error).name, (error as Error).message];
  }
}
const WRONG = ['WrongSecretError', 'Wrong password or recovery key'];

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A database with one sub-portfolio, protected with PASSWORD and the recovery key, as stored bytes. */
async function protectedImage(): Promise<Uint8Array> {
  const storage = new MemoryStorage();
  const { db } = await freshModules(storage);
  await db.initializeDatabase();
  await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'Emerytura' }));
  await db.enableProtection({ password: PASSWORD, recoveryKey: recovery.bytes });
  return storage.stored!;
}
let storedImage: Promise<Uint8Array> | null = null;
const stored = () => (storedImage ??= protectedImage());

/** A new page over the stored bytes, as after a reload: the image is locked. */
async function reopen(bytes: Uint8Array) {
  const storage = new MemoryStorage(bytes);
  const modules = await freshModules(storage);
  expect(await modules.db.getStoredDatabaseState()).toBe('encrypted');
  await expect(modules.db.initializeDatabase()).rejects.toBeInstanceOf(modules.db.DatabaseLockedError);
  return { storage, ...modules };
}
const names = (db: Awaited<ReturnType<typeof freshModules>>['db']) =>
  db.getRelataDb().select(db.subPortfolios).map((p) => p.name);

describe('enabling and unlocking', () => {
  it('stores the envelope at once, and reopens only with the password', async () => {
    const bytes = await stored();
    expect(startsWith(bytes, MAGIC)).toBe(true);
    expect(parseEnvelope(bytes).header.kdf.iterations).toBe(600000);

    const { db, storage } = await reopen(bytes);
    expect(db.getProtectionStatus()).toEqual({ enabled: false, available: true, mustSetNewPassword: false });
    expect(await failure(db.unlockWithPassword('correct horse batter'))).toEqual(WRONG);
    expect(db.getProtectionStatus().enabled).toBe(false);
    await db.unlockWithPassword(PASSWORD);
    await db.initializeDatabase();
    expect(names(db)).toEqual(['Emerytura']);
    expect(db.getProtectionStatus()).toEqual({ enabled: true, available: true, mustSetNewPassword: false });
    await expect(db.enableProtection({ password: 'x', recoveryKey: recovery.bytes })).rejects.toThrow(
      'Protection is already enabled',
    );

    // Every later save is an envelope with a fresh IV and the same slots.
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'Dom' }));
    await db.flushSave();
    const [before, after] = [parseEnvelope(bytes).header, parseEnvelope(storage.stored!).header];
    expect(after.iv).not.toBe(before.iv);
    expect(after.slots).toEqual(before.slots);
    expect(storage.writeAttempts).toBe(1);
  });

  it('refuses wrong secrets without touching the stored image', async () => {
    const bytes = await stored();
    const storage = new MemoryStorage(bytes);
    const { db } = await freshModules(storage);
    const read = vi.spyOn(storage, 'read');
    expect(await failure(db.unlockWithRecoveryKey('0000-0000-0000-0000-0000-0000-0000-000U'))).toEqual([
      'InvalidRecoveryKeyError',
      'Invalid recovery key format',
    ]);
    expect(read).not.toHaveBeenCalled();
    await expect(db.unlockWithRecoveryKey(generateRecoveryKey().display)).rejects.toThrow(
      'Wrong password or recovery key',
    );
    expect(read).toHaveBeenCalledTimes(1);
    await expect(db.unlockWithPassword('')).rejects.toThrow('Wrong password or recovery key');
    await expect(db.initializeDatabase()).rejects.toBeInstanceOf(db.DatabaseLockedError);
    expect(storage.stored).toBe(bytes);
    expect(storage.writeAttempts + storage.removed).toBe(0);
    await expect(db.setPasswordAfterRecovery('a new password')).rejects.toThrow(
      'No recovery unlock is waiting for a new password',
    );
  });

  it('unlocks with the recovery key, then needs a new password, after which the old one stops working', async () => {
    const { db, storage } = await reopen(await stored());
    await db.unlockWithRecoveryKey(recovery.display.toLowerCase());
    await db.initializeDatabase();
    expect(db.getProtectionStatus().mustSetNewPassword).toBe(true);
    await db.setPasswordAfterRecovery('the new master password');
    expect(db.getProtectionStatus()).toEqual({ enabled: true, available: true, mustSetNewPassword: false });

    const again = await reopen(storage.stored!);
    await expect(again.db.unlockWithPassword(PASSWORD)).rejects.toThrow('Wrong password or recovery key');
    await again.db.unlockWithPassword('the new master password');
    await again.db.initializeDatabase();
    expect(names(again.db)).toEqual(['Emerytura']);
  });

  it('refuses to unlock a plain image, and reports a damaged or newer envelope even while locked', async () => {
    const plain = new MemoryStorage();
    const first = await freshModules(plain);
    await first.db.initializeDatabase();
    await first.db.relataMutate((r) => r.insert(first.db.subPortfolios, { name: 'A' }));
    await first.db.flushSave();
    const { db } = await freshModules(new MemoryStorage(plain.stored));
    await expect(db.unlockWithPassword(PASSWORD)).rejects.toThrow('The stored database is not encrypted');

    const bytes = await stored();
    const damaged = bytes.slice();
    damaged[damaged.length - 1] = damaged[damaged.length - 1]! ^ 1;
    const opened = await reopen(damaged);
    await opened.db.unlockWithPassword(PASSWORD);
    await expect(opened.db.initializeDatabase()).rejects.toThrow(
      new opened.db.CorruptDatabaseError('Encrypted payload failed authentication'),
    );
    expect(document.getElementById('db-critical-error')).toBeNull();

    const n = new DataView(bytes.buffer, bytes.byteOffset).getUint32(8);
    const header = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + n)));
    const newer = new TextEncoder().encode(JSON.stringify({ ...header, v: 2 }));
    const v2 = new Uint8Array([...MAGIC, 0, 0, 0, 0, ...newer, ...bytes.subarray(12 + n)]);
    new DataView(v2.buffer).setUint32(8, newer.length);
    const later = await freshModules(new MemoryStorage(v2));
    expect(await later.db.getStoredDatabaseState()).toBe('unsupported');
    await expect(later.db.initializeDatabase()).rejects.toThrow(
      new later.db.UnsupportedDatabaseError('Unsupported envelope version: 2'),
    );
    const junk = await freshModules(new MemoryStorage(new Uint8Array([...MAGIC, 0, 0, 0, 2, 123, 125])));
    expect(await junk.db.getStoredDatabaseState()).toBe('corrupt');
    await expect(junk.db.initializeDatabase()).rejects.toThrow(
      new junk.db.CorruptDatabaseError('Header length out of range'),
    );
  });
});

describe('changing and turning off', () => {
  it('changes only the password slot: the old password fails, the new one and the recovery key unlock', async () => {
    const { db, storage } = await reopen(await stored());
    await db.unlockWithPassword(PASSWORD);
    await db.initializeDatabase();
    const seen: string[] = [];
    db.dbEvents.addEventListener('protection-changed', () => seen.push('changed'));
    await expect(db.changePassword('not it', 'another password')).rejects.toThrow('Wrong password or recovery key');
    expect(storage.writeAttempts).toBe(0);
    await db.changePassword(PASSWORD, 'another password');
    expect(seen).toEqual(['changed']);
    const [before, after] = [parseEnvelope(await stored()).header, parseEnvelope(storage.stored!).header];
    expect(after.iv).not.toBe(before.iv);
    expect(after.slots.recovery).toEqual(before.slots.recovery);
    expect(after.slots.password).not.toEqual(before.slots.password);

    await db.verifyMasterPassword('another password');
    await expect(db.verifyMasterPassword(PASSWORD)).rejects.toThrow('Wrong password or recovery key');
    const viaPassword = await reopen(storage.stored!);
    await expect(viaPassword.db.unlockWithPassword(PASSWORD)).rejects.toThrow('Wrong password or recovery key');
    await viaPassword.db.unlockWithPassword('another password');
    const viaRecovery = await reopen(storage.stored!);
    await viaRecovery.db.unlockWithRecoveryKey(recovery.display);
    await viaRecovery.db.initializeDatabase();
    expect(names(viaRecovery.db)).toEqual(['Emerytura']);
  });

  it('writes a plain image after turning off with the right password only', async () => {
    const { db, storage } = await reopen(await stored());
    await db.unlockWithPassword(PASSWORD);
    await db.initializeDatabase();
    await expect(db.disableProtection('wrong')).rejects.toThrow('Wrong password or recovery key');
    expect(db.getProtectionStatus().enabled).toBe(true);
    await db.disableProtection(PASSWORD);
    expect(startsWith(storage.stored, SQLITE_HEADER)).toBe(true);
    expect(db.getProtectionStatus().enabled).toBe(false);
    await expect(db.disableProtection(PASSWORD)).rejects.toThrow('Protection is not enabled');
    await expect(db.verifyMasterPassword(PASSWORD)).rejects.toThrow('Protection is not enabled');
  });

  it('lets only the first of two transitions started together write', async () => {
    const { db, storage } = await reopen(await stored());
    await db.unlockWithPassword(PASSWORD);
    await db.initializeDatabase();
    const passwords = ['first new password', 'second new password'];
    const results = await Promise.allSettled(passwords.map((next) => db.changePassword(PASSWORD, next)));
    // Which one derives its key first is up to the machine; the other one must write nothing.
    const won = results.findIndex((r) => r.status === 'fulfilled');
    const lost = results.find((r) => r.status === 'rejected') as PromiseRejectedResult;
    expect(lost.reason.message).toBe('Protection changed during the transition; nothing was written');
    expect(storage.writeAttempts).toBe(1);
    await db.verifyMasterPassword(passwords[won]!);
    expect(await failure(db.verifyMasterPassword(passwords[1 - won]!))).toEqual(WRONG);
  });

  it('keeps the old form when the transition cannot be written, and saves it again a second later', async () => {
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    storage.failWrites = true;
    await expect(db.enableProtection({ password: PASSWORD, recoveryKey: recovery.bytes })).rejects.toThrow('disk full');
    expect(db.getProtectionStatus().enabled).toBe(false);
    expect(db.getSaveStatus()).toBe('failed');
    storage.failWrites = false;
    await vi.waitFor(() => expect(storage.writeAttempts).toBe(2), { timeout: 3000 });
    expect(startsWith(storage.stored, SQLITE_HEADER)).toBe(true);
    expect(db.getSaveStatus()).toBe('ok');
  });

  it('is unavailable without persistent storage', async () => {
    const storage = new MemoryStorage();
    storage.available = false;
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    expect(db.getProtectionStatus()).toEqual({ enabled: false, available: false, mustSetNewPassword: false });
    await expect(db.enableProtection({ password: PASSWORD, recoveryKey: recovery.bytes })).rejects.toBeInstanceOf(
      db.ProtectionUnavailableError,
    );
    await expect(db.verifyMasterPassword(PASSWORD)).rejects.toThrow(
      'Protection is unavailable without persistent storage',
    );
  });
});

describe('locking', () => {
  it('does nothing without protection; with it, stores the pending change and reloads once', async () => {
    const storage = new MemoryStorage();
    const { db, reloads } = await freshModules(storage);
    await db.initializeDatabase();
    await db.lockSession();
    expect(reloads.count).toBe(0);

    await db.enableProtection({ password: PASSWORD, recoveryKey: recovery.bytes });
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'pending' }));
    await Promise.all([db.lockSession(), db.lockSession()]);
    expect(reloads.count).toBe(1);
    const again = await reopen(storage.stored!);
    await again.db.unlockWithPassword(PASSWORD);
    await again.db.initializeDatabase();
    expect(names(again.db)).toEqual(['pending']);
  });

  it('keeps the data open while the last save fails, and locks after the first save that succeeds', async () => {
    const storage = new MemoryStorage();
    const { db, reloads } = await freshModules(storage);
    await db.initializeDatabase();
    await db.enableProtection({ password: PASSWORD, recoveryKey: recovery.bytes });
    storage.failWrites = true;
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'unsaved' }));
    const lock = db.lockSession();
    await vi.waitFor(() => expect(db.getSaveStatus()).toBe('failed'));
    await new Promise((r) => setTimeout(r, 50));
    expect(reloads.count).toBe(0);
    expect(names(db)).toEqual(['unsaved']);
    expect(db.lockSession()).toBe(lock);

    // A change made while the lock waits is stored with it.
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'later' }));
    storage.failWrites = false;
    db.retrySaveNow();
    await lock;
    expect(reloads.count).toBe(1);
    expect(db.getSaveStatus()).toBe('ok');
    const again = await reopen(storage.stored!);
    await again.db.unlockWithPassword(PASSWORD);
    await again.db.initializeDatabase();
    expect(names(again.db)).toEqual(['unsaved', 'later']);
  });
});
