import type { DbStorage } from './storage';

/**
 * The desktop shell's database file. The shell's bridge arrives with the shell itself; until then a
 * page that believes it runs in the shell cannot store anything.
 */
export const nativeStorage: DbStorage = {
  isAvailable: async () => false,
  read: async () => null,
  write: async () => {
    throw new Error('The desktop shell is not available');
  },
  remove: async () => {},
  persistence: async () => 'unknown',
  requestPersistence: async () => {},
};
