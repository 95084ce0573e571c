import { describe, expect, it } from 'vitest';
import { gapLine } from '../screens/dashboard/format';
import { importedMessage } from '../screens/data/importTexts';
import { unpricedText } from '../screens/onboarding/unpricedText';
import { catalogResultText } from '../screens/settings/ceny/PriceSourcesSection';
import { countOf, NOUNS, pluralForm } from './plural';

describe('Polish plural forms', () => {
  it.each([
    [0, '0 wypłat'],
    [1, '1 wypłata'],
    [2, '2 wypłaty'],
    [4, '4 wypłaty'],
    [5, '5 wypłat'],
    [11, '11 wypłat'],
    [12, '12 wypłat'],
    [14, '14 wypłat'],
    [21, '21 wypłat'],
    [22, '22 wypłaty'],
    [101, '101 wypłat'],
    [102, '102 wypłaty'],
    [112, '112 wypłat'],
    [1_000_003, '1000003 wypłaty'],
  ])('counts %i as %s', (count, text) => {
    expect(countOf(count, NOUNS.payment)).toBe(text);
  });

  it('gives a fraction, which no count is, the many form rather than failing', () => {
    expect(pluralForm(1.5, NOUNS.instrument)).toBe('instrumentów');
  });

  it.each([
    [catalogResultText({ count: 1, warnings: [] }), 'Pobrano katalog: 1 instrument'],
    [catalogResultText({ count: 3, warnings: ['x'] }), 'Pobrano katalog: 3 instrumenty (uwagi: 1)'],
    [catalogResultText({ count: 12, warnings: [] }), 'Pobrano katalog: 12 instrumentów'],
    [importedMessage(1, 0), 'Zaimportowano pomyślnie 1 pozycję.'],
    [importedMessage(3, 2), 'Zaimportowano pomyślnie 3 pozycje. Pominięto 2 z błędami.'],
    [importedMessage(25, 0), 'Zaimportowano pomyślnie 25 pozycji.'],
    [unpricedText(1), '1 aktywo bez ceny'],
    [unpricedText(22), '22 aktywa bez ceny'],
    [unpricedText(13), '13 aktywów bez ceny'],
    [gapLine({ assetId: 'a', ticker: 'AAA', maxAgeDays: 1, historyFrom: '2024-03-01' }), 'AAA — historia od 03.2024 / najstarsza cena sprzed 1 dnia'],
    [gapLine({ assetId: 'a', ticker: 'AAA', maxAgeDays: 12, historyFrom: '2024-03-01' }), 'AAA — historia od 03.2024 / najstarsza cena sprzed 12 dni'],
  ])('a screen writes %j', (text, expected) => {
    expect(text).toBe(expected);
  });
});
