// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadCore, setCoreBinaryLoader } from '../../../core/client';
import type { PriceSourceRecord } from '../../../lib/db/schema';
import { saveSourceRecord, testSourcePayload } from '../../../lib/ownSource/priceSources';
import type { SheetInspection } from '../../../lib/ownSource/sheetInspection';
import type { PriceSourcePayload } from '../../../lib/ownSource/sourceRules';
import { coreWasmBytes } from '../../../../tests/setup';
import { PriceSourceDialog } from './PriceSourceDialog';
import { movesText, sourcelessCountText, sourceUrlHost } from './PriceSourcesSection';

beforeAll(async () => {
  setCoreBinaryLoader(async () => coreWasmBytes);
  await loadCore();
});
afterEach(cleanup);

const KEY = '2PACX-abc';
const STORED_SHEET: PriceSourceRecord = {
  id: 's1',
  name: 'Arkusz',
  kind: 'sheet',
  urlTemplate: `https://docs.google.com/spreadsheets/d/e/${KEY}/pub?gid=101&single=true&output=csv`,
  apiKey: null,
  headers: null,
  mapping: {
    tickerColumn: 'Ticker',
    priceColumn: 'Cena',
    currencyColumn: 'Waluta',
    dateColumn: 'Data',
    delimiter: ',',
    decimalSeparator: ',',
    factor: '1',
    sheet: { key: KEY, roles: { ceny: '101', katalog: '202' }, version: 1 },
  },
  assetTypes: ['STOCK'],
  tickerMap: {},
  minRefreshMinutes: 60,
  position: 1,
  lastAttemptAt: null,
  lastError: null,
  activeRows: 3,
  historyReadAt: null,
  lastSuccessAt: null,
  createdAt: 0,
  updatedAt: 0,
};

const inspection = (inactiveHeld: string[]): SheetInspection => ({
  key: 'NEWKEY',
  roles: { ceny: '7', katalog: '8' },
  version: 1,
  status: {
    ceny: { state: 'found', gid: '7' },
    katalog: { state: 'found', gid: '8' },
    historia_mies: { state: 'missing' },
    historia_rok: { state: 'missing' },
  },
  prices: { rows: 3, tickers: 3, dropped: [], decimalSeparator: '.', active: 3, inactiveHeld },
  catalog: { count: 5, warnings: [] },
});

let renderedProps: { onSave: ReturnType<typeof vi.fn>; onTest: ReturnType<typeof vi.fn> };

function renderDialog(source: PriceSourceRecord | null, inspect = vi.fn()) {
  const onSave = vi.fn().mockResolvedValue({ success: true });

  const onTest = vi.fn();
  const onOpenChange = vi.fn();
  renderedProps = { onSave, onTest };
  render(
    <PriceSourceDialog
      open
      onOpenChange={onOpenChange}
      source={source}
      sources={source ? [source] : []}
      assets={[{ ticker: 'ACME', type: 'STOCK', name: 'Acme' }]}
      onSave={onSave}
      onTest={onTest}
      onInspectSheet={inspect}
    />,
  );
  return { onSave, onTest, onOpenChange, inspect };
}

const click = (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));

describe('the price-source editor', () => {
  it('saves an edited sheet source with an unchanged link without inspecting it again', async () => {
    const { onSave, inspect, onOpenChange } = renderDialog(STORED_SHEET);
    expect(screen.getByText('Edytuj źródło cen')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Nazwa'), { target: { value: 'Mój arkusz' } });
    await click('Zapisz');
    expect(inspect).not.toHaveBeenCalled();
    const [payload, id] = onSave.mock.calls[0]!;
    expect(id).toBe('s1');
    expect(payload).toMatchObject({
      name: 'Mój arkusz',
      kind: 'sheet',
      urlTemplate: STORED_SHEET.urlTemplate,
      decimalSeparator: ',',
      mapping: { sheet: { key: KEY, roles: { ceny: '101', katalog: '202' } } },
    });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('stops once at held rows switched off in the sheet and connects on the second press', async () => {
    const inspect = vi.fn().mockResolvedValue(inspection(['ACME']));
    const { onSave } = renderDialog(null, inspect);
    fireEvent.change(screen.getByLabelText('Link do opublikowanego arkusza'), {
      target: { value: 'https://docs.google.com/spreadsheets/d/e/NEWKEY/pubhtml' },
    });
    fireEvent.click(screen.getByLabelText('Akcje'));
    await click('Połącz');
    expect(inspect).toHaveBeenCalledWith(
      'https://docs.google.com/spreadsheets/d/e/NEWKEY/pubhtml',
      expect.objectContaining({ prices: expect.objectContaining({ ticker: 'Ticker' }) }),
      ['ACME'],
    );
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByText('Wyłączone w arkuszu: ACME — ustaw „tak” w kolumnie Aktywny')).toBeTruthy();
    await click('Połącz mimo to');
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0]![0]).toMatchObject({
      kind: 'sheet',
      urlTemplate: 'https://docs.google.com/spreadsheets/d/e/NEWKEY/pub?gid=7&single=true&output=csv',
      decimalSeparator: '.',
      activeRows: 3,
      assetTypes: ['ETF', 'STOCK'],
      mapping: { sheet: { key: 'NEWKEY', roles: { ceny: '7', katalog: '8' } } },
    });
  });

  // "Połącz" reads the link it was pressed with, which may take seconds; a link typed meanwhile is the
  // one the user wants: the reading of the old one neither connects nor shows.
  it('connects nothing when the link was changed while it was being read', async () => {
    let answer: (result: SheetInspection) => void = () => {};
    const inspect = vi.fn().mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const { onSave, onOpenChange } = renderDialog(null, inspect);
    const link = screen.getByLabelText('Link do opublikowanego arkusza');
    fireEvent.change(link, { target: { value: 'https://docs.google.com/spreadsheets/d/e/OLDKEY/pubhtml' } });
    fireEvent.click(screen.getByRole('button', { name: 'Połącz' }));
    fireEvent.change(link, { target: { value: 'https://docs.google.com/spreadsheets/d/e/NEWKEY/pubhtml' } });
    await act(async () => answer({ ...inspection([]), key: 'OLDKEY' }));
    expect(onSave).not.toHaveBeenCalled();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect((link as HTMLInputElement).value).toBe('https://docs.google.com/spreadsheets/d/e/NEWKEY/pubhtml');
    expect(screen.queryByTestId('sheet-inspection')).toBeNull();
    expect(screen.getByRole('button', { name: 'Połącz' })).toHaveProperty('disabled', false);
  });

  it('refuses a sheet whose index names no prices tab and shows why a link failed', async () => {
    const missing = inspection([]);
    missing.status.ceny = { state: 'missing' };
    delete missing.prices;
    const inspect = vi
      .fn()
      .mockResolvedValueOnce(missing)
      .mockResolvedValueOnce({ kind: 'network', message: 'Failed to fetch' });
    const { onSave } = renderDialog(null, inspect);
    fireEvent.change(screen.getByLabelText('Link do opublikowanego arkusza'), { target: { value: 'x' } });
    await click('Połącz');
    expect(screen.getByTestId('price-source-save-error').textContent).toBe('Spis arkusza nie wskazuje zakładki ceny');
    await click('Połącz');
    expect(screen.getByTestId('price-source-save-error').textContent).toMatch(/^Nie udało się pobrać odpowiedzi\./);
    expect(screen.queryByTestId('sheet-inspection')).toBeNull();
    expect(onSave).not.toHaveBeenCalled();
  });

  it('tests a custom source, takes the detected separator and keeps the key in a password field', async () => {
    const { onTest } = renderDialog(null);
    onTest.mockResolvedValue({
      rows: 2,
      first: '2026-12-01',
      newest: '2026-12-02',
      newestPrice: { amount: '190.25', currency: 'USD' },
      detectedSeparator: '.',
    });
    await click('Masz inne źródło? Własny adres (JSON lub CSV)');
    fireEvent.change(screen.getByLabelText('Adres (https) *'), {
      target: { value: 'https://docs.google.com/q?s={TICKER}&k={KEY}' },
    });
    expect((screen.getByLabelText('Klucz API *') as HTMLInputElement).type).toBe('password');
    fireEvent.change(screen.getByLabelText('Klucz API *'), { target: { value: 'sekret' } });
    fireEvent.click(screen.getByLabelText('Akcje'));
    fireEvent.change(screen.getByLabelText('Instrument do testu'), { target: { value: 'ACME' } });
    await click('Testuj');
    expect(onTest.mock.calls[0]![1]).toBe('ACME');
    expect(onTest.mock.calls[0]![0]).toMatchObject({ apiKey: 'sekret', kind: 'csv' });
    expect(onTest.mock.calls[0]![0]).not.toHaveProperty('decimalSeparator');
    const result = screen.getByTestId('source-test-result').textContent ?? '';
    expect(result).toContain('Wierszy: 2');
    expect(result).toContain('Pierwsza data: 01.12.2026');
    expect(result).toContain('Wykryto separator dziesiętny: kropka');
    expect((screen.getByLabelText('Separator dziesiętny') as HTMLSelectElement).value).toBe('.');
    expect(document.body.textContent).not.toContain('sekret');
  });

  // A test may wait seconds on a slow server. What it found is of the address and instrument it asked
  // about: changed meanwhile, neither its result nor its separator belongs to the form any more. What the
  // test does not read (a name typed, an interval chosen while it runs) leaves its answer the form's.
  it.each([
    ['the address', 'Adres (https) *', 'https://docs.google.com/inne.csv', false],
    ['the instrument', 'Instrument do testu', 'BETA', false],
    ['the name', 'Nazwa *', 'Mój arkusz', true],
    ['the refresh interval', 'Minimalny odstęp odświeżania', '15', true],
  ])('a test answer that comes back after %s was changed is dropped only where the test reads it', async (_, label, typed, kept) => {
    const { onTest } = renderDialog(null);
    let answer: (result: object) => void = () => {};
    onTest.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await click('Masz inne źródło? Własny adres (JSON lub CSV)');
    fireEvent.change(screen.getByLabelText('Adres (https) *'), { target: { value: 'https://docs.google.com/q.csv' } });
    fireEvent.click(screen.getByLabelText('Akcje'));
    fireEvent.change(screen.getByLabelText('Instrument do testu'), { target: { value: 'ACME' } });
    fireEvent.click(screen.getByRole('button', { name: 'Testuj' }));
    fireEvent.change(screen.getByLabelText(label), { target: { value: typed } });
    await act(async () =>
      answer({ rows: 2, first: '2026-12-01', newest: '2026-12-02', newestPrice: { amount: '19.5', currency: 'PLN' }, detectedSeparator: '.' }),
    );
    if (kept) expect(screen.getByTestId('source-test-result').textContent).toContain('Wierszy: 2');
    else expect(screen.queryByTestId('source-test-result')).toBeNull();
    expect((screen.getByLabelText('Separator dziesiętny') as HTMLSelectElement).value).toBe(kept ? '.' : '');
    expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe(typed);
    expect(screen.getByRole('button', { name: 'Testuj' })).toHaveProperty('disabled', false);
  });

  it('names the first hundred rows a tested answer left out and counts the rest', async () => {
    const { onTest } = renderDialog(null);
    const dropped = Array.from({ length: 100_002 }, (_, i) => ({ ticker: `T${i}`, row: i + 3, value: 'N/A', reason: 'x' }));
    onTest.mockResolvedValue({ rows: 1, first: '2026-12-01', newest: '2026-12-01', newestPrice: { amount: '1', currency: 'PLN' }, dropped });
    await click('Masz inne źródło? Własny adres (JSON lub CSV)');
    fireEvent.change(screen.getByLabelText('Adres (https) *'), { target: { value: 'https://docs.google.com/q.csv' } });
    fireEvent.click(screen.getByLabelText('Akcje'));
    fireEvent.change(screen.getByLabelText('Instrument do testu'), { target: { value: 'ACME' } });
    await click('Testuj');
    const lines = [...screen.getByTestId('source-test-result').querySelectorAll('p')].map((p) => p.textContent);
    expect(lines.filter((line) => line?.endsWith(', „N/A”')).length).toBe(100);
    expect(lines.at(-2)).toBe('T99: wiersz 102, „N/A”');
    expect(lines.at(-1)).toBe('… i jeszcze 99902 wiersze');
  });
});

describe('a save the record rules refuse', () => {
  // The store's own save: the record rules refuse these before anything is written.
  const refusingSave = (payload: PriceSourcePayload, id?: string) => saveSourceRecord(payload, id, async () => {});
  const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  /** A custom CSV source the rules accept, then one change that breaks one rule. */
  async function customSource(breakIt: () => void | Promise<void>) {
    renderDialog(null);
    await click('Masz inne źródło? Własny adres (JSON lub CSV)');
    change('Nazwa *', 'Moje');
    change('Adres (https) *', 'https://docs.google.com/spreadsheets/d/e/K/pub?output=csv');
    change('Kolumna ceny *', 'Cena');
    change('Kolumna tickera', 'Ticker');
    change('Waluta *', 'PLN');
    change('Separator dziesiętny', ',');
    fireEvent.click(screen.getByLabelText('Akcje'));
    await breakIt();
  }

  const cases: [string, () => void | Promise<void>, string, string][] = [
    ['a blank name', () => change('Nazwa *', ' '), 'Podaj nazwę', 'Nazwa *'],
    [
      'a plain http address',
      () => change('Adres (https) *', 'http://docs.google.com/x.csv'),
      'Adres musi zaczynać się od https://',
      'Adres (https) *',
    ],
    [
      'an address on another host',
      () => change('Adres (https) *', 'https://example.com/x.csv'),
      'Vexilor może pobierać ceny tylko z arkusza Google (docs.google.com) — patrz Prywatność',
      'Adres (https) *',
    ],
    [
      '{KEY} without a key',
      () => change('Adres (https) *', 'https://docs.google.com/x.csv?k={KEY}'),
      'Adres używa {KEY} — wpisz klucz API',
      'Klucz API *',
    ],
    ['a blank price column', () => change('Kolumna ceny *', ''), 'Podaj nazwę kolumny', 'Kolumna ceny *'],
    ['a currency of two letters', () => change('Waluta *', 'EU'), 'Kod waluty, np. EUR', 'Waluta *'],
    ['a factor of zero', () => change('Mnożnik', '0'), 'Mnożnik musi być liczbą większą od zera', 'Mnożnik'],
    [
      'no decimal separator',
      () => change('Separator dziesiętny', ''),
      'Wybierz separator dziesiętny cen',
      'Separator dziesiętny',
    ],
    [
      'the currency in the answer without its column',
      () => fireEvent.click(screen.getByLabelText('Waluta jest w odpowiedzi (każdy wiersz może mieć inną)')),
      'Podaj walutę cen lub pole z walutą',
      'Kolumna waluty *',
    ],
    [
      'another ticker left blank (in a closed section)',
      () => fireEvent.click(screen.getByRole('button', { name: 'Dodaj ticker' })),
      'Podaj ticker w źródle',
      'Ticker w źródle',
    ],
    [
      'a JSON path the paths cannot read',
      () => {
        change('Rodzaj odpowiedzi', 'json');
        change('Ścieżka wierszy *', '$..data');
        change('Ścieżka daty *', '$.d');
        change('Ścieżka ceny *', '$.c');
      },
      'Dozwolone: $, .klucz, [\'klucz\'], [n], [*]',
      'Ścieżka wierszy *',
    ],
  ];
  it.each(cases)('%s: the message is told and the field is marked and focused', async (_, breakIt, message, label) => {
    await customSource(breakIt);
    const { onSave } = renderedProps;
    onSave.mockImplementation(refusingSave);
    await click('Zapisz');
    const error = screen.getByTestId('price-source-save-error');
    expect(error.textContent).toBe(message);
    const field = screen.getByLabelText(label);
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(field.getAttribute('aria-describedby')?.split(' ')).toContain(error.id);
    expect(field.closest('details')?.open ?? true).toBe(true);
  });

  it('marks the field a test refused before asking the source', async () => {
    await customSource(() => {
      change('Kolumna ceny *', '');
    });
    renderedProps.onTest.mockImplementation(testSourcePayload);
    change('Instrument do testu', 'ACME');
    await click('Testuj');
    const error = screen.getByTestId('source-test-error');
    expect(error.textContent).toBe('Podaj nazwę kolumny');
    const field = screen.getByLabelText('Kolumna ceny *');
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-describedby')?.split(' ')).toContain(error.id);
  });

  it('marks the sheet link a link check refused', async () => {
    const inspect = vi.fn().mockResolvedValue({ kind: 'link', message: 'To nie jest link do opublikowanego arkusza Google' });
    renderDialog(null, inspect);
    change('Link do opublikowanego arkusza', 'https://example.com/x');
    await click('Połącz');
    expect(document.activeElement).toBe(screen.getByLabelText('Link do opublikowanego arkusza'));
    expect(screen.getByLabelText('Link do opublikowanego arkusza').getAttribute('aria-invalid')).toBe('true');
    // A fresh form after a change of mode carries no mark of the refusal before it.
    await click('Masz inne źródło? Własny adres (JSON lub CSV)');
    await click('← Arkusz Vexilora (zalecane)');
    expect(screen.getByLabelText('Link do opublikowanego arkusza').getAttribute('aria-invalid')).toBeNull();
  });

  it.each([
    ['Nazwa', 'Podaj nazwę'],
    ['Ceny: cena', 'Podaj nazwę kolumny'],
    ['Katalog: ISIN', 'Podaj nazwę kolumny'],
  ])('opens the closed advanced section of a sheet source at its refused field %s', async (label, message) => {
    renderDialog(STORED_SHEET);
    renderedProps.onSave.mockImplementation(refusingSave);
    change(label, ' ');
    await click('Zapisz');
    expect(screen.getByTestId('price-source-save-error').textContent).toBe(message);
    const field = screen.getByLabelText(label);
    expect(document.activeElement).toBe(field);
    expect(field.closest('details')?.open).toBe(true);
  });
});

describe('the texts of the price-source section', () => {
  it('counts sourceless instruments in Polish', () => {
    const cases: [number, string][] = [
      [1, '1 posiadany instrument nie ma źródła cen'],
      [2, '2 posiadane instrumenty nie mają źródła cen'],
      [22, '22 posiadane instrumenty nie mają źródła cen'],
      [5, '5 posiadanych instrumentów nie ma źródła cen'],
      [12, '12 posiadanych instrumentów nie ma źródła cen'],
      [112, '112 posiadanych instrumentów nie ma źródła cen'],
    ];
    for (const [count, text] of cases) expect(sourcelessCountText(count)).toBe(text);
  });

  it('names moved types and the host of an address', () => {
    expect(movesText([{ type: 'ETF', from: 'Arkusz' }, { type: 'CRYPTO', from: 'API' }])).toBe(
      'ETF — przeniesiono z: Arkusz; Krypto — przeniesiono z: API',
    );
    expect(movesText([])).toBeNull();
    expect(sourceUrlHost('https://docs.google.com/q?s={TICKER}')).toBe('docs.google.com');
    expect(sourceUrlHost('not {an} address')).toBe('not {an} address');
  });
});

describe('the rows of other tickers', () => {
  it('a refusal’s mark on a row does not move to another ticker’s row when an earlier row is removed', async () => {
    const source: PriceSourceRecord = {
      ...STORED_SHEET,
      kind: 'csv',
      urlTemplate: 'https://docs.google.com/q.csv?s={TICKER}',
      mapping: { tickerColumn: 'Ticker', priceColumn: 'Cena', currencyColumn: 'Waluta', dateColumn: 'Data', delimiter: ',', decimalSeparator: '.', factor: '1' },
      tickerMap: { AAA: 'XA', BBB: 'XB', CCC: 'XC' },
    };
    const onSave = vi.fn().mockResolvedValue({ success: false, error: 'Zły ticker w źródle dla BBB', field: 'tickerMap.BBB' });
    render(
      <PriceSourceDialog
        open
        onOpenChange={() => {}}
        source={source}
        sources={[source]}
        assets={['AAA', 'BBB', 'CCC'].map((ticker) => ({ ticker, type: 'STOCK' as const, name: ticker }))}
        onSave={onSave}
        onTest={vi.fn()}
        onInspectSheet={vi.fn()}
      />,
    );
    const sourceTickers = () => screen.getAllByLabelText('Ticker w źródle') as HTMLInputElement[];
    const invalid = () => sourceTickers().filter((input) => input.getAttribute('aria-invalid') === 'true').map((input) => input.value);
    await click('Zapisz');
    expect(invalid()).toEqual(['XB']);
    await click('Usuń AAA');
    expect(sourceTickers().map((input) => input.value)).toEqual(['XB', 'XC']);
    expect(invalid()).not.toContain('XC');
  });
});
