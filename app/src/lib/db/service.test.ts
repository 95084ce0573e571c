// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, freshModules, settle } from '../../../tests/helpers';

const counts = (events: EventTarget, names: string[]) => {
  const seen: Record<string, number> = Object.fromEntries(names.map((n) => [n, 0]));
  for (const n of names) events.addEventListener(n, () => (seen[n] = (seen[n] ?? 0) + 1));
  return seen;
};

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

describe('opening', () => {
  it('migrates, seeds and creates the general account without announcing or saving', async () => {
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    const seen = counts(db.dbEvents, ['db-updated', 'save-status-changed']);
    expect(await db.getStoredDatabaseState()).toBe('absent');
    await db.initializeDatabase();
    const relata = db.getRelataDb();
    expect(relata.count(db.assets)).toBe(31);
    expect(relata.select(db.accounts).map((a) => [a.name, a.institution, a.type, a.currency])).toEqual([
      ['Ogólne', 'Portfel', 'REGULAR', 'PLN'],
    ]);
    expect(seen).toEqual({ 'db-updated': 0, 'save-status-changed': 0 });
    await db.flushSave();
    expect(storage.writeAttempts).toBe(0);
  });

  it('shares one opening between callers and starts afresh after a failure', async () => {
    const storage = new MemoryStorage(new Uint8Array(4096).fill(7));
    const { db } = await freshModules(storage);
    const first = db.initializeDatabase();
    const second = db.getDatabaseReadyPromise();
    expect(db.isDatabaseInitializing()).toBe(true);
    await expect(first).rejects.toThrow('file is not a database');
    await expect(second).rejects.toThrow('file is not a database');
    // An image SQLite cannot read ends in the critical error text, and storage is left as it was.
    expect(document.getElementById('db-critical-error')?.textContent).toContain('Błąd bazy danych.');
    expect(storage.stored).toEqual(new Uint8Array(4096).fill(7));
    expect(db.isDatabaseInitialized()).toBe(false);

    storage.stored = null;
    await db.initializeDatabase();
    expect(db.isDatabaseReady()).toBe(true);
  });

  it('refuses an image with a damaged page whole, before anything can use or save it', async () => {
    const saved = new MemoryStorage();
    const first = await freshModules(saved);
    await first.db.initializeDatabase();
    const rows = Array.from({ length: 400 }, (_, i) => ({
      ticker: `T${i % 8}`,
      date: `2024-${String(1 + Math.floor(i / 8 / 28)).padStart(2, '0')}-${String(1 + ((i >> 3) % 28)).padStart(2, '0')}`,
      close: 100 + i,
      currency: 'PLN',
      source: 'sync' as const,
    }));
    await first.db.relataMutate((r) => r.insertMany(first.db.priceHistory, rows));
    await first.db.flushSave();
    const image = saved.stored!;
    // A page the opening's schema read never reaches: the last one, holding price history.
    const pageSize = (image[16]! << 8) | image[17]!;
    const damaged = image.slice();
    damaged[damaged.length - pageSize] = 0x55;

    const storage = new MemoryStorage(damaged.slice());
    const { db } = await freshModules(storage);
    await expect(db.initializeDatabase()).rejects.toThrow();
    expect(document.getElementById('db-critical-error')?.textContent).toContain('Błąd bazy danych.');
    expect(storage.stored).toEqual(damaged);
    expect(storage.writeAttempts).toBe(0);
    expect(db.isDatabaseInitialized()).toBe(false);
  });

  it('sends an envelope it cannot read to the unlock screen, without the critical page, and leaves it stored', async () => {
    const envelope = new Uint8Array([...new TextEncoder().encode('VEXILOR'), 0, 0, 0, 0, 2, 123, 125]);
    const storage = new MemoryStorage(envelope);
    const { db } = await freshModules(storage);
    expect(await db.getStoredDatabaseState()).toBe('corrupt');
    await expect(db.initializeDatabase()).rejects.toBeInstanceOf(db.CorruptDatabaseError);
    expect(document.getElementById('db-critical-error')).toBeNull();
    expect(storage.stored).toBe(envelope);
    expect(storage.writeAttempts).toBe(0);
  });

  it('reports the failures of a service that is not open', async () => {
    const { db } = await freshModules(new MemoryStorage());
    expect(() => db.getRelataDb()).toThrow('Relata not initialized. Call initializeDatabase() first.');
    expect(() => db.getDatabase()).toThrow('Database not initialized. Call initializeDatabase() first.');
    await expect(db.relataMutate(() => 1)).rejects.toThrow('Relata not initialized. Call initializeDatabase() first.');
    expect(db.quietMutate(() => 1)).toBeNull();
    await db.initializeDatabase();
    await expect(db.discardStoredDatabase()).rejects.toThrow('Database is open; use clearAllData()');
  });
});

describe('writing', () => {
  it('rolls back every write of a change that fails half way, and announces nothing', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    const seen = counts(db.dbEvents, ['db-updated']);
    const seqBefore = db.getRelataDb().first(db.appSettings, { key: 'data_change_seq' });

    await expect(
      db.relataMutate((r) => {
        r.insert(db.subPortfolios, { name: 'Emerytura' });
        r.delete(db.assets, {});
        throw new Error('validation failed');
      }),
    ).rejects.toThrow('validation failed');

    const relata = db.getRelataDb();
    expect(relata.count(db.subPortfolios)).toBe(0);
    expect(relata.count(db.assets)).toBe(31);
    expect(relata.first(db.appSettings, { key: 'data_change_seq' })).toEqual(seqBefore);
    expect(seen['db-updated']).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.writeAttempts).toBe(0);
  });

  it('turns a burst of changes into one save a second after the last, posted to other windows', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    const other = new BroadcastChannel('vexilor-db-sync');
    const messages: unknown[] = [];
    other.onmessage = (e) => messages.push(e.data);

    for (let i = 0; i < 10; i++) {
      await db.relataMutate((r) => r.insert(db.subPortfolios, { name: `P${i}` }));
      await vi.advanceTimersByTimeAsync(50);
    }
    await vi.advanceTimersByTimeAsync(949);
    expect(storage.writeAttempts).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(storage.writeAttempts).toBe(1);
    other.close();
    await vi.waitFor(() => expect(messages.length).toBe(10));
    expect(messages[0]).toBe('db-updated');

    // The image written is the whole database as of the save.
    const { client } = await freshModules(new MemoryStorage());
    const core = await client.loadCore();
    core.open(storage.stored);
    expect(core.call('rows.count', { table: 'subPortfolios' })).toBe(10);
  });

  it("tells a follower of the data of a change once, whether made here or in another window", async () => {
    const { db } = await freshModules(new MemoryStorage());
    const changes = await import('./changes');
    await db.initializeDatabase();
    let heard = 0;
    const off = changes.onDbUpdated(() => heard++);
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'Tutaj' }));
    // The channel's own message is not heard back as a second change.
    await new Promise((r) => setTimeout(r, 20));
    expect(heard).toBe(1);
    const other = new BroadcastChannel('vexilor-db-sync');
    other.postMessage('db-updated');
    await vi.waitFor(() => expect(heard).toBe(2));
    other.close();
    off();
  });

  it('retries failed saves after 5 s, 30 s, then every 60 s, and starts over after a success', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    const statuses: string[] = [];
    db.dbEvents.addEventListener('save-status-changed', () => statuses.push(db.getSaveStatus()));
    storage.failWrites = true;

    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.writeAttempts).toBe(1);
    expect(db.getSaveStatus()).toBe('failed');
    for (const [delay, attempts] of [
      [5000, 2],
      [30000, 3],
      [60000, 4],
      [60000, 5],
    ] as const) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(storage.writeAttempts).toBe(attempts - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(storage.writeAttempts).toBe(attempts);
    }
    storage.failWrites = false;
    await vi.advanceTimersByTimeAsync(60000);
    expect(storage.writeAttempts).toBe(6);
    expect(db.getSaveStatus()).toBe('ok');
    expect(statuses).toEqual(['failed', 'ok']);

    storage.failWrites = true;
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'B' }));
    await vi.advanceTimersByTimeAsync(1000 + 4999);
    expect(storage.writeAttempts).toBe(7);
    await vi.advanceTimersByTimeAsync(1);
    expect(storage.writeAttempts).toBe(8);
  });

  it('lands writes in the order of their exports, even when an earlier write is slower', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    storage.writeDelayMs = [3000, 0];
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'first' }));
    await vi.advanceTimersByTimeAsync(1000);
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'second' }));
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(3000);
    expect(storage.writes.length).toBe(2);
    expect(storage.writes[0]!.length).toBeLessThanOrEqual(storage.writes[1]!.length);
    // A save's buffer is reused only after its write is over: the slow first write still stored the first image.
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'third' }));
    await db.flushSave();
    const { client } = await freshModules(new MemoryStorage());
    const core = await client.loadCore();
    const stored = storage.writes.map((image) => {
      core.open(image);
      return core.call('rows.count', { table: 'subPortfolios' });
    });
    expect(stored).toEqual([1, 2, 3]);
  });

  it('flushes a pending change at once, and returns after one failed attempt', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    await db.flushSave();
    expect(storage.writeAttempts).toBe(1);

    storage.failWrites = true;
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'B' }));
    await db.flushSave();
    expect(storage.writeAttempts).toBe(2);
    expect(db.getSaveStatus()).toBe('failed');
  });

  it('saves a pending change when the page is hidden', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(storage.writeAttempts).toBe(1);
  });

  it('hands the save of a page being left to the save worker, once it has one', async () => {
    vi.useFakeTimers();
    const handed: { image: ArrayBuffer; sealed: boolean }[] = [];
    const worker = { ready: false };
    vi.doMock('./saveHandoff', () => ({
      canHandOffSave: () => worker.ready,
      handOffSave: (image: ArrayBuffer, seal: unknown) => {
        handed.push({ image, sealed: seal !== null });
        return Promise.resolve();
      },
    }));
    try {
      const storage = new MemoryStorage();
      const { db } = await freshModules(storage);
      await db.initializeDatabase();
      // Without the worker (not yet active, or none in this browser) the page writes itself.
      await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
      window.dispatchEvent(new Event('pagehide'));
      await settle();
      expect(storage.writeAttempts).toBe(1);
      expect(handed).toEqual([]);

      worker.ready = true;
      await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'B' }));
      window.dispatchEvent(new Event('pagehide'));
      await settle();
      expect(storage.writeAttempts).toBe(1);
      expect(handed.map((h) => h.sealed)).toEqual([false]);
      // The whole image, with the change, as the page would have written it.
      const bytes = new Uint8Array(handed[0]!.image);
      expect(new TextDecoder().decode(bytes.subarray(0, 15))).toBe('SQLite format 3');
      expect(bytes.length).toBe(storage.stored!.length);
      expect(db.getSaveStatus()).toBe('ok');
      // Nothing pending, nothing under way: leaving hands nothing over.
      window.dispatchEvent(new Event('pagehide'));
      await settle();
      expect(handed.length).toBe(1);
    } finally {
      vi.doUnmock('./saveHandoff');
    }
  });

  it('writes the network log quietly', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    const seen = counts(db.dbEvents, ['db-updated', 'network-log-updated']);
    db.quietMutate((r) => r.insert(db.networkLogs, { url: 'https://x', method: 'GET', purpose: 'bond-data' }));
    expect(seen).toEqual({ 'db-updated': 0, 'network-log-updated': 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.writeAttempts).toBe(1);
  });
});

describe('without storage', () => {
  it('runs in memory with the status disabled when no backend is usable', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    storage.available = false;
    const { db } = await freshModules(storage);
    expect(await db.getStoredDatabaseState()).toBe('unavailable');
    expect(db.getSaveStatus()).toBe('disabled');
    await db.initializeDatabase();
    const seen = counts(db.dbEvents, ['db-updated']);
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    expect(seen['db-updated']).toBe(1);
    await db.flushSave();
    expect(storage.writeAttempts).toBe(0);
    expect(db.getSaveStatus()).toBe('disabled');
  });

  it('demo mode announces to the page only and stores nothing', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage(new Uint8Array([1, 2, 3]));
    const { db, environment } = await freshModules(storage);
    environment.enterDemoMode();
    const other = new BroadcastChannel('vexilor-db-sync');
    const messages: unknown[] = [];
    other.onmessage = (e) => messages.push(e.data);
    expect(await db.getStoredDatabaseState()).toBe('unavailable');
    await db.initializeDatabase();
    expect(db.getRelataDb().count(db.assets)).toBe(0); // no instrument seed in the demo
    const seen = counts(db.dbEvents, ['db-updated']);
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    expect(seen['db-updated']).toBe(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.writeAttempts).toBe(0);
    other.close();
    vi.useRealTimers();
    await new Promise((r) => setTimeout(r, 20));
    expect(messages).toEqual([]);
  });
});

describe('clearing', () => {
  it('drops a pending change, deletes the stored image, reopens empty and reloads', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db, reloads } = await freshModules(storage);
    await db.initializeDatabase();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    await db.flushSave();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'pending' }));
    await db.clearAllData();
    expect(storage.stored).toBeNull();
    expect(storage.removed).toBe(1);
    expect(reloads.count).toBe(1);
    expect(db.getRelataDb().count(db.subPortfolios)).toBe(0);
    expect(db.getRelataDb().count(db.assets)).toBe(31);
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.stored).toBeNull();
  });

  it('waits for a save a change started while an earlier write was under way, so the old data does not come back', async () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { db, reloads } = await freshModules(storage);
    await db.initializeDatabase();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'A' }));
    storage.writeDelayMs = [3000, 10];
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.writeAttempts).toBe(1);
    const clearing = db.clearAllData();
    // A price or setting written meanwhile: its save starts a second later, while the first write still runs.
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'B' }));
    await vi.advanceTimersByTimeAsync(5000);
    await clearing;
    expect(reloads.count).toBe(1);
    expect(storage.stored).toBeNull();
  });
});

describe('clearing that fails to delete', () => {
  class StuckStorage extends MemoryStorage {
    override async remove() {
      throw new Error('cannot remove vexilor.db: Device or resource busy');
    }
  }
  const holds = (stored: Uint8Array | null, name: string) =>
    stored !== null && new TextDecoder('latin1').decode(stored).includes(name);

  it.each([
    ['a change still waiting for its save', false],
    ['a change whose save failed', true],
  ])('keeps %s: still reported unsaved, and stored by the next write', async (_, failing) => {
    vi.useFakeTimers();
    const storage = new StuckStorage();
    const { db, reloads } = await freshModules(storage);
    await db.initializeDatabase();
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'Zapisany' }));
    await db.flushSave();
    storage.failWrites = failing;
    await db.relataMutate((r) => r.insert(db.subPortfolios, { name: 'Niezapisany' }));
    if (failing) await db.flushSave();
    const status = db.getSaveStatus();

    await expect(db.clearAllData()).rejects.toThrow('Device or resource busy');
    expect(reloads.count).toBe(0);
    expect(db.getRelataDb().count(db.subPortfolios)).toBe(2);
    expect(db.getSaveStatus()).toBe(status);

    storage.failWrites = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(holds(storage.stored, 'Niezapisany')).toBe(true);
    expect(db.getSaveStatus()).toBe('ok');
  });
});

describe('background jobs', () => {
  it('holds page writes until a background write has landed, and a failed one leaves nothing', async () => {
    const { db } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    const seen = counts(db.dbEvents, ['db-updated']);
    const setting = (key: string) => db.getRelataDb().first(db.appSettings, { key })?.value;
    const insert = (key: string) => ({ table: 'appSettings', values: { key, value: key }, now: 1 });

    let finish: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      finish = resolve;
    });
    const order: string[] = [];
    const job = db.writeInBackground(
      async (engine) => {
        await engine.call('rows.insert', insert('job'));
        await gate;
        order.push('job');
        return 1;
      },
      () => true,
    );
    await settle();
    const pageWrite = db.relataMutate((w) => {
      order.push('page');
      w.insert(db.appSettings, { key: 'page', value: 'page' });
    });
    await settle();
    expect(order).toEqual([]);
    finish();
    await Promise.all([job, pageWrite]);
    expect(order).toEqual(['job', 'page']);
    expect([setting('job'), setting('page')]).toEqual(['job', 'page']);
    expect(seen['db-updated']).toBe(2);

    await expect(
      db.writeInBackground(
        async (engine) => {
          await engine.call('rows.insert', insert('lost'));
          throw new Error('przerwane');
        },
        () => true,
      ),
    ).rejects.toThrow('przerwane');
    expect(setting('lost')).toBeUndefined();
    expect(seen['db-updated']).toBe(2);
    // Page writes go on after a failed job.
    await db.relataMutate((w) => w.insert(db.appSettings, { key: 'after', value: 'after' }));
    expect(setting('after')).toBe('after');
  });

  it('a flush asked for while a background write runs returns once that write is stored', async () => {
    // A lock or a window's close flushes and then ends the page: a restore under way must land first.
    const storage = new MemoryStorage();
    const { db } = await freshModules(storage);
    await db.initializeDatabase();
    let finish: () => void = () => {};
    const gate = new Promise<void>((resolve) => {
      finish = resolve;
    });
    const job = db.writeInBackground(
      async (engine) => {
        await engine.call('rows.insert', { table: 'appSettings', values: { key: 'przywrocone', value: 'kopia-z-pliku' }, now: 1 });
        await gate;
        return 1;
      },
      () => true,
    );
    await settle();
    let flushed = false;
    const flush = db.flushSave().then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(false);
    finish();
    await Promise.all([job, flush]);
    expect(new TextDecoder('latin1').decode(storage.stored ?? new Uint8Array())).toContain('kopia-z-pliku');
  });
});
