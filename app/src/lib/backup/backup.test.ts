import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import type { BackupFile } from './backup';

afterEach(() => {
  vi.restoreAllMocks();
});

async function openPage() {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const platform = await import('../platform/platform');
  const saved: { name: string; content: string; mime?: string }[] = [];
  let cancel = false;
  platform.setPlatform({
    ...platform.webPlatform,
    saveFile: async (name, content, mime) => {
      if (cancel) throw new platform.SaveCancelledError();
      saved.push({ name, content: typeof content === 'string' ? content : await content.text(), mime });
    },
  });
  const backup = await import('./backup');
  const { db } = modules;
  const setting = (key: string) => db.getRelataDb().first(db.appSettings, { key })?.value ?? null;
  const announcements = { count: 0 };
  db.dbEvents.addEventListener('db-updated', () => (announcements.count += 1));
  return { ...modules, backup, saved, setting, announcements, cancelSaves: () => (cancel = true) };
}

describe('the JSON backup through the real core', () => {
  it('saves a plain backup, records it, and restores it in one go', async () => {
    const page = await openPage();
    const { db } = page;
    await db.relataMutate((r) => {
      r.insert(db.assets, { id: 'as1', ticker: 'TEST.BACKUP', name: 'Test', type: 'ETF', managementMode: 'GLOBAL' });
      const account = r.select(db.accounts)[0]!;
      r.insert(db.transactions, {
        id: 'tx1', assetId: 'as1', accountId: account.id, type: 'BUY', date: Date.UTC(2026, 0, 5),
        quantity: 2, price: 100, currency: 'EUR', fxRate: 4.3, fee: 0,
      });
      r.insert(db.priceSources, {
        id: 'ps1', name: 'Arkusz', kind: 'csv', urlTemplate: 'https://docs.example/pub?output=csv&k={KEY}',
        apiKey: 'secret', mapping: { priceColumn: 'Cena' }, assetTypes: ['ETF'], tickerMap: {}, position: 1,
      });
    });

    await page.backup.exportBackup();
    expect(page.saved).toHaveLength(1);
    const file = page.saved[0]!;
    expect(file.name).toBe(`vexilor-backup-${new Date().toISOString().slice(0, 10)}.json`);
    expect(file.mime).toBe('application/json');
    const verdict = await page.backup.validateBackup(file.content);
    expect(verdict.version).toBe(1);
    expect(verdict.counts.transactions).toBe(1);
    const parsed = JSON.parse(file.content) as BackupFile;
    expect(parsed.data.transactions.map((t) => t.id)).toEqual(['tx1']);
    expect(parsed.data.priceSources?.[0]?.apiKey).toBeNull();
    expect(page.setting('backup_baseline_seq')).toBe(page.setting('data_change_seq'));
    expect(page.setting('last_backup_at')).toMatch(/^\d+$/);

    await db.relataMutate((r) => r.delete(db.transactions, { id: 'tx1' }));
    const announcedBefore = page.announcements.count;
    await page.backup.restoreBackup(file.content);
    expect(db.getRelataDb().select(db.transactions).map((t) => t.id)).toEqual(['tx1']);
    expect(page.announcements.count).toBe(announcedBefore + 1);
    expect(page.setting('backup_baseline_seq')).toBe(page.setting('data_change_seq'));
  });

  it('saves an encrypted backup that carries the API keys and opens with its password only', async () => {
    const page = await openPage();
    const { db } = page;
    await db.relataMutate((r) =>
      r.insert(db.priceSources, {
        id: 'ps1', name: 'Arkusz', kind: 'csv', urlTemplate: 'https://docs.example/pub?output=csv&k={KEY}',
        apiKey: 'sekret-ż', mapping: { priceColumn: 'Cena' }, assetTypes: ['ETF'], tickerMap: {}, position: 1,
      }),
    );
    await page.backup.saveBackupFile('hasło kopii');
    const file = page.saved[0]!;
    expect(file.name).toBe(`vexilor-backup-${new Date().toISOString().slice(0, 10)}-zaszyfrowana.json`);
    expect(file.mime).toBe('application/json');
    const { decryptBackup } = await import('../protection/encryptedBackup');
    const { WrongSecretError } = await import('../protection/errors');
    await expect(decryptBackup(file.content, 'inne hasło')).rejects.toBeInstanceOf(WrongSecretError);
    const parsed = JSON.parse(await decryptBackup(file.content, 'hasło kopii')) as BackupFile;
    expect(parsed.data.priceSources?.[0]?.apiKey).toBe('sekret-ż');
    expect(page.setting('backup_baseline_seq')).toBe(page.setting('data_change_seq'));
  });

  it('refuses a bad file with its message and leaves the data and the announcements alone', async () => {
    const page = await openPage();
    const { db } = page;
    const before = db.getRelataDb().select(db.accounts);
    const bad = JSON.stringify({
      version: 1,
      data: { accounts: [{ name: 'X', institution: 'Y', type: 'SAVINGS' }], subPortfolios: [], assets: [], transactions: [] },
    });
    const announced = page.announcements.count;
    await expect(page.backup.restoreBackup('{')).rejects.toThrow('Nieprawidłowy format JSON');
    await expect(page.backup.restoreBackup(JSON.stringify({ version: '1' }))).rejects.toThrow(
      'Nieobsługiwana wersja schematu: 1. Oczekiwano: 1',
    );
    await expect(page.backup.restoreBackup(bad)).rejects.toThrow(/accounts\[0\]\.type/);
    expect(db.getRelataDb().select(db.accounts)).toEqual(before);
    expect(page.announcements.count).toBe(announced);
  });

  it('records nothing when the save is cancelled', async () => {
    const page = await openPage();
    page.cancelSaves();
    await expect(page.backup.exportBackup()).rejects.toThrow('Save cancelled');
    expect(page.setting('last_backup_at')).toBeNull();
    expect(page.backup.backupFileName(Date.UTC(2026, 11, 31, 23, 59), true)).toBe(
      'vexilor-backup-2026-12-31-zaszyfrowana.json',
    );
  });
});
