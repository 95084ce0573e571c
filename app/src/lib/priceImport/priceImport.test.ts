import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

afterEach(() => {
  vi.restoreAllMocks();
});

const FILE = '#vexilor:historia_mies:v1\r\nTicker,Data,Cena,Min,Max,Waluta\r\nHIST1,2024-01-31,10.5,,,PLN\r\nHIST1,2024-02-29,11.25,,,PLN\r\n';

async function openPage() {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const [priceImport, engines] = await Promise.all([import('./priceImport'), import('../../core/backgroundEngine')]);
  const closes = () =>
    modules.db
      .getRelataDb()
      .select(modules.db.priceHistory, { where: { ticker: 'HIST1' } })
      .map((row) => [row.date, row.close, row.source]);
  return { ...modules, priceImport, engines, closes };
}

describe('a price-history file through the real core', () => {
  it('is previewed without its rows, saved from the file kept by the engine, and then dropped', async () => {
    const { priceImport, engines, closes } = await openPage();
    const preview = await priceImport.parsePriceHistoryImport(FILE);
    // Years of daily closes are not handed to the page for the preview, nor back for the save.
    expect(preview).not.toHaveProperty('rows');
    expect(preview).toMatchObject({ role: 'historia_mies', rowCount: 2, rejected: [], skippedNoCurrency: [] });
    expect(preview.instruments).toEqual([{ ticker: 'HIST1', from: '2024-01-31', to: '2024-02-29', rows: 2, inPortfolio: false }]);
    expect(engines.PageEngine.holds(preview.staged)).toBe(true);

    expect(await priceImport.savePriceHistoryImport(preview)).toBe(2);
    expect(closes()).toEqual([
      ['2024-01-31', 10.5, 'import'],
      ['2024-02-29', 11.25, 'import'],
    ]);
    expect(engines.PageEngine.holds(preview.staged)).toBe(false);
  });

  it('drops a file that is not saved, and refuses one without the marker', async () => {
    const { priceImport, engines, closes } = await openPage();
    const preview = await priceImport.parsePriceHistoryImport(FILE);
    await priceImport.discardPriceHistoryImport(preview);
    expect(engines.PageEngine.holds(preview.staged)).toBe(false);
    expect(closes()).toEqual([]);
    await expect(priceImport.parsePriceHistoryImport('Ticker,Data,Cena\r\n')).rejects.toThrow();
  });
});
