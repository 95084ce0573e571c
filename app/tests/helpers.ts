import { vi } from 'vitest';
import type { DbStorage, StoragePersistence } from '../src/lib/db/storage';
import { coreWasmBytes } from './setup';

/** An in-memory storage backend whose writes can be made to fail or to take time. */
export class MemoryStorage implements DbStorage {
  stored: Uint8Array | null = null;
  writes: Uint8Array[] = [];
  writeAttempts = 0;
  available = true;
  failWrites = false;
  writeDelayMs: number[] = [];
  removed = 0;

  constructor(initial: Uint8Array | null = null) {
    this.stored = initial;
  }
  async isAvailable() {
    return this.available;
  }
  async read() {
    return this.stored;
  }
  async write(bytes: Uint8Array) {
    this.writeAttempts += 1;
    const delay = this.writeDelayMs.shift() ?? 0;
    if (delay) await new Promise((r) => setTimeout(r, delay));
    if (this.failWrites) throw new Error('disk full');
    // The caller reuses its buffer after the write, as with any backend.
    this.stored = bytes.slice();
    this.writes.push(this.stored);
  }
  async remove() {
    this.removed += 1;
    this.stored = null;
  }
  async persistence(): Promise<StoragePersistence> {
    return 'granted';
  }
  async requestPersistence() {}
}

/** Fresh copies of the page's modules, so each test starts with a service that has never run. */
export async function freshModules(storage: DbStorage) {
  vi.resetModules();
  const client = await import('../src/core/client');
  client.setCoreBinaryLoader(async () => coreWasmBytes);
  const storageModule = await import('../src/lib/db/storage');
  storageModule.setDbStorage(storage);
  const environment = await import('../src/boot/environment');
  const service = await import('../src/lib/db/service');
  const platform = await import('../src/lib/platform/platform');
  const reloads = { count: 0 };
  platform.setPlatform({
    ...platform.webPlatform,
    reloadPage: () => {
      reloads.count += 1;
    },
  });
  return { client, service, environment, reloads, db: await import('../src/lib/db') };
}

/** Lets pending promise callbacks run without moving fake time. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
