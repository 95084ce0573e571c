/** The database facade: the one set of names through which the page reaches its database. */
export * from './schema';
export { RelataDb, RelataWriter, type SelectOptions, type OrderBy } from './relata';
export {
  CorruptDatabaseError,
  DatabaseLockedError,
  UnsupportedDatabaseError,
  ProtectionUnavailableError,
} from '../protection/errors';
export {
  initializeDatabase,
  getDatabaseReadyPromise,
  isDatabaseInitialized,
  isDatabaseInitializing,
  isDatabaseReady,
  getDatabase,
  getRelataDb,
  relataMutate,
  relataMutateIf,
  quietMutate,
  manualSave,
  readInBackground,
  writeInBackground,
  releaseKept,
  saveDatabase,
  flushSave,
  retrySaveNow,
  getSaveStatus,
  getStoragePersistence,
  getStoredDatabaseState,
  clearAllData,
  discardStoredDatabase,
  dbEvents,
  type SaveStatus,
  type StoredDatabaseState,
} from './service';
export {
  enableProtection,
  disableProtection,
  changePassword,
  verifyMasterPassword,
  unlockWithPassword,
  unlockWithRecoveryKey,
  setPasswordAfterRecovery,
  lockSession,
  getProtectionStatus,
  type ProtectionStatus,
} from './protection';
export type { DbStorage, StoragePersistence } from './storage';
export * from '../settings/settings';
export * from '../dates/dates';
