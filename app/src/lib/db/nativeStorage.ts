import { invokeNative, toBytes } from '../platform/nativeBridge';
import type { DbStorage } from './storage';

/** The desktop shell's database file, through its db_read, db_write and db_remove commands. */
export const nativeStorage: DbStorage = {
  isAvailable: async () => true,

  async read() {
    const bytes = toBytes(await invokeNative('db_read'));
    if (bytes.length === 0) {
      console.log('[DB] No database file yet, starting fresh');
      return null;
    }
    console.log('[DB] Database loaded from the app data folder');
    return bytes;
  },

  async write(bytes) {
    try {
      await invokeNative('db_write', bytes);
    } catch (error) {
      console.error('[DB] Failed to save the database file:', error);
      throw error;
    }
    console.log('[DB] Database saved to the app data folder');
  },

  async remove() {
    await invokeNative('db_remove');
    console.log('[DB] Database file deleted');
  },

  persistence: async () => 'granted',
  requestPersistence: async () => {},
};
