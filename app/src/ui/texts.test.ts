import { describe, expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../tests/helpers';
import { ASSET_TYPE_VALUES } from '../lib/db/schema';
import { ASSET_TYPE_LABELS, fillText, UI_TEXTS } from './texts';

const PL = UI_TEXTS.PL;

describe('the text catalogue', () => {
  it('keeps the asset-type labels equal to the engine’s, which file formats use', async () => {
    const { client } = await freshModules(new MemoryStorage());
    const core = await client.loadCore();
    const engine = core.call('db.assetTypeLabels');
    expect(Object.keys(engine)).toEqual([...ASSET_TYPE_VALUES]);
    expect(ASSET_TYPE_LABELS).toEqual(engine);
  });

  it.each([
    [PL.ERRORS.ENGINE_FAILED, 'Błąd obliczeń: '],
    [PL.ERRORS.VALIDATION_FAILED, 'Niespójny wynik obliczeń: '],
    [PL.PORTFOLIO.ERROR_PREFIX, 'Błąd:'],
    [PL.PORTFOLIO.VIEW.SORTS['value-desc'], 'Wartość \u2193'],
    [PL.PORTFOLIO.VIEW.SORTS.name, 'Nazwa A\u2013Z'],
    [PL.PORTFOLIO.LOADING, 'Wczytywanie portfela\u2026'],
    [PL.DASHBOARD.BENCHMARK.CUSTOM, 'Własny ticker\u2026'],
    [PL.DASHBOARD.PRICE_PROBLEM, '\u26a0 problem z cenami'],
    [PL.DASHBOARD.STRUCTURE_LINK, 'Zobacz strukturę portfela \u2192'],
    [PL.ERRORS.DELETE_GENERAL_ACCOUNT, 'Nie można usunąć konta \u201eOgólne\u201d \u2014 jest wymagane do działania aplikacji.'],
    [PL.DASHBOARD.RETURNS.MISSING['no-fx'], 'brak kursu NBP: {currencies}'],
  ])('holds %j character for character', (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe('fillText', () => {
  it.each([
    ['od {date}', { date: '01.02.2024' }, 'od 01.02.2024'],
    // A value that looks like a placeholder is not substituted a second time.
    ['{ticker} — historia od {from}', { ticker: '{from}', from: '2020' }, '{from} — historia od 2020'],
    ['Rok {year}', { year: 2025 }, 'Rok 2025'],
    ['brak kursu NBP: {currencies}', {}, 'brak kursu NBP: {currencies}'],
    ['{toString} {constructor}', {}, '{toString} {constructor}'],
  ])('%s with %j gives %s', (text, values, expected) => {
    expect(fillText(text, values)).toBe(expected);
  });
});
