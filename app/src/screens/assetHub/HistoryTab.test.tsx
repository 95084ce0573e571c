// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

const hub = vi.hoisted(() => ({
  finish: null as null | ((result: { status: 'done' }) => void),
  saved: [] as unknown[][],
  splitRefusal: null as null | Error,
}));
const quotes = vi.hoisted(() => ({
  cutoff: '2000-01-01',
  close: null as null | { close: string; currency: string; date: string },
  // Set, the close lookup answers only when the test settles it.
  held: null as null | Promise<{ close: string; currency: string; date: string } | null>,
  fxAsked: [] as string[],
}));
vi.mock('../../lib/db', () => ({
  historyCutoffDate: () => quotes.cutoff,
  getRelataDb: () => ({ call: () => 'EXTERNAL' }),
  parseIsoDate: (date: string) => Date.parse(`${date}T00:00:00Z`),
}));
vi.mock('../../lib/money/money', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  majorCurrencyOf: (code: string) => (code === 'GBp' ? 'GBP' : null),
  heldCurrencyCode: (code: string) => (code.trim() === 'GBp' ? 'GBp' : code.trim().toUpperCase()),
}));
vi.mock('../../lib/prices/priceRouting', () => ({ isOwnSourceRouted: () => false, isTreasuryBondTicker: () => false }));
vi.mock('../../lib/assetHub/assetHub', () => ({
  saveTransactionEdit: (...args: unknown[]) => {
    hub.saved.push(args);
    return new Promise((resolve) => (hub.finish = resolve));
  },
  splitHistoryTransaction: async () => {
    if (hub.splitRefusal) throw hub.splitRefusal;
  },
  deleteHistoryTransaction: async () => {},
  // As the core reads a number: a comma for the point, digits on both sides of it, nothing left over.
  readTypedNumber: (text: string) => (/^\d+(\.\d+)?$/.test(text.replace(',', '.')) ? text.replace(',', '.') : null),
}));
vi.mock('../../lib/prices/quotes', () => ({ hasPriceHistory: () => true, historicalClose: async () => quotes.held ?? quotes.close, fxMidBefore: async (currency: string) => {
    quotes.fxAsked.push(currency);
    return null;
  },
}));

const { HistoryTab } = await import('./HistoryTab');

afterEach(cleanup);

const tx = (id: string, quantity: number) => ({
  id,
  assetId: 'a',
  accountId: 'k',
  type: 'SELL' as const,
  date: Date.UTC(2025, 0, 2),
  quantity,
  price: 100,
  currency: 'PLN',
  fxRate: 1,
  fee: 0,
});

/** The history of one asset on one PLN account "Konto", with no sub-portfolios and no manual price. */
function renderHistory(
  asset: { ticker: string; name: string; type: string; managementMode?: string },
  transactions: object[],
  quoteCurrency = 'PLN',
  subPortfolios: { id: string; name: string }[] = [],
) {
  render(
    <HistoryTab
      asset={{ id: 'a', managementMode: 'GLOBAL', metadata: null, ...asset } as never}
      transactions={transactions as never}
      accounts={[{ id: 'k', name: 'Konto', type: 'REGULAR', currency: 'PLN' }] as never}
      subPortfolios={subPortfolios as never}
      subPortfoliosLoading={false}
      manualPrice={null}
      quoteCurrency={quoteCurrency}
      reload={() => {}}
    />,
  );
}

it('keeps every row’s "Edytuj" disabled while an edit is being saved', async () => {
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, [tx('t1', 1), tx('t2', 2)]);
  const edits = () => screen.getAllByRole('button', { name: 'Edytuj' }).map((b) => (b as HTMLButtonElement).disabled);
  fireEvent.click(screen.getAllByRole('button', { name: 'Edytuj' })[0]!);
  expect(edits()).toEqual([false, false]);
  fireEvent.click(screen.getByRole('button', { name: 'Zapisz' }));
  expect(screen.getByRole('button', { name: 'Zapisywanie...' })).toBeTruthy();
  expect(edits()).toEqual([true, true]);
  await act(async () => hub.finish?.({ status: 'done' }));
  expect(edits()).toEqual([false, false]);
});

// A row may still name a sub-portfolio that is gone (an older version left the reference behind): the
// edit shows no choice and saves none, rather than sending the hidden id and failing every save.
it.each([
  ['a global asset, no sub-portfolio left', 'GLOBAL', [], false],
  ['a granular asset: the save waits for a choice', 'GRANULAR', [{ id: 's1', name: 'Emerytura' }], true],
])('edits a row whose sub-portfolio is gone: %s', (_, managementMode, subPortfolios, waits) => {
  hub.saved = [];
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK', managementMode }, [{ ...tx('t1', 1), subPortfolioId: 'gone' }], 'PLN', subPortfolios);
  fireEvent.click(screen.getByRole('button', { name: 'Edytuj' }));
  const save = screen.getByRole('button', { name: 'Zapisz' }) as HTMLButtonElement;
  expect(save.disabled).toBe(waits);
  if (waits) {
    fireEvent.change(screen.getByLabelText('Sub-portfel'), { target: { value: 's1' } });
    expect(save.disabled).toBe(false);
  }
  fireEvent.click(save);
  expect((hub.saved[0]?.[1] as { subPortfolioId: string | null }).subPortfolioId).toBe(waits ? 's1' : null);
});

it('an account chosen in the edit and then deleted in another window is no choice: the save waits for one', () => {
  hub.saved = [];
  const accounts = [
    { id: 'k', name: 'Konto', type: 'REGULAR', currency: 'PLN' },
    { id: 'k2', name: 'Drugie', type: 'REGULAR', currency: 'PLN' },
  ];
  const props = {
    asset: { id: 'a', ticker: 'ZZZ', name: 'Zet', type: 'STOCK', managementMode: 'GLOBAL', metadata: null } as never,
    transactions: [tx('t1', 1)] as never,
    subPortfolios: [],
    subPortfoliosLoading: false,
    manualPrice: null,
    quoteCurrency: 'PLN',
    reload: () => {},
  };
  const { rerender } = render(<HistoryTab {...props} accounts={accounts as never} />);
  fireEvent.click(screen.getByRole('button', { name: 'Edytuj' }));
  const account = screen.getByLabelText('Konto') as HTMLSelectElement;
  fireEvent.change(account, { target: { value: 'k2' } });
  rerender(<HistoryTab {...props} accounts={accounts.slice(0, 1) as never} />);
  expect(account.value).toBe('');
  const save = screen.getByRole('button', { name: 'Zapisz' }) as HTMLButtonElement;
  expect(save.disabled).toBe(true);
  fireEvent.change(account, { target: { value: 'k' } });
  fireEvent.click(save);
  expect((hub.saved[0]?.[1] as { accountId: string }).accountId).toBe('k');
});

it('fills the edit with the close rounded half up to 6 places, a pence-quoted one as it is, converting pence only for a pound purchase', async () => {
  quotes.cutoff = '2030-01-01';
  // The rows' NBP rates of the day before are not the subject here.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const cases = [
    { txCurrency: 'GBp', close: { close: '72.5', currency: 'GBp', date: '2025-01-02' }, price: '72.5', error: null },
    { txCurrency: 'GBP', close: { close: '7250', currency: 'GBp', date: '2025-01-02' }, price: '72.5', error: null },
    // Ties round up, as the Polish amounts do; the nearest double of each lies just below the tie.
    { txCurrency: 'PLN', close: { close: '0.1234565', currency: 'PLN', date: '2025-01-02' }, price: '0.123457', error: null },
    { txCurrency: 'GBP', close: { close: '0.00005', currency: 'GBp', date: '2025-01-02' }, price: '0.000001', error: null },
    // A code stored otherwise (another program's file) is the currency it names.
    { txCurrency: 'usd', close: { close: '12.5', currency: 'USD', date: '2025-01-02' }, price: '12.5', error: null },
    { txCurrency: ' gbp ', close: { close: '7250', currency: 'GBp', date: '2025-01-02' }, price: '72.5', error: null },
    {
      txCurrency: 'USD',
      close: { close: '10', currency: 'EUR', date: '2025-01-02' },
      price: '100',
      error: 'Cena zamknięcia jest w EUR, a transakcja w USD — wpisz cenę ręcznie',
    },
  ];
  for (const c of cases) {
    quotes.close = c.close;
    renderHistory({ ticker: 'VOD.L', name: 'Vodafone', type: 'STOCK' }, [{ ...tx('t1', 1), currency: c.txCurrency }], c.txCurrency);
    fireEvent.click(screen.getByRole('button', { name: 'Edytuj' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cena zamknięcia z tej daty' })));
    expect((document.getElementById('edit-price') as HTMLInputElement).value).toBe(c.price);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(c.error);
    cleanup();
  }
  quotes.cutoff = '2000-01-01';
  vi.restoreAllMocks();
});

// The lookup may wait on the network (an own source downloads the span): what the user changed
// meanwhile stands, and the close of the day no longer shown is not put in the price.
it.each([
  ['another date chosen', 'edit-date', '2025-01-09', '100'],
  ['a price typed', 'edit-price', '123,5', '123,5'],
])('drops a close that comes back after %s during the lookup', async (_, field, typed, price) => {
  quotes.cutoff = '2030-01-01';
  let answer: (close: { close: string; currency: string; date: string }) => void = () => {};
  quotes.held = new Promise((resolve) => (answer = resolve));
  try {
    renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, [{ ...tx('t1', 1), type: 'BUY' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Edytuj' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cena zamknięcia z tej daty' }));
    expect(screen.getByRole('button', { name: 'Pobieranie...' })).toBeTruthy();
    fireEvent.change(document.getElementById(field)!, { target: { value: typed } });
    await act(async () => answer({ close: '88.25', currency: 'PLN', date: '2024-12-31' }));
    expect((document.getElementById('edit-date') as HTMLInputElement).value).toBe(field === 'edit-date' ? typed : '2025-01-02');
    expect((document.getElementById('edit-price') as HTMLInputElement).value).toBe(price);
    expect(screen.queryByText(/zamknięcie z/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Cena zamknięcia z tej daty' })).toBeTruthy();
  } finally {
    quotes.held = null;
    quotes.cutoff = '2000-01-01';
  }
});

it('tells a tiny quantity in digits in the row and in the split form', () => {
  renderHistory({ ticker: 'BTC', name: 'Bitcoin', type: 'CRYPTO' }, [{ ...tx('t1', 0.00000001), type: 'BUY' }]);
  expect(screen.getByRole('cell', { name: '0.00000001' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Podziel' }));
  expect(screen.getByText(/Podziel transakcję/).textContent).toBe('Podziel transakcję (łącznie: 0.00000001)');
});

it('computes the second part of a split from the first as the field reads it', () => {
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, [{ ...tx('t1', 2), type: 'BUY' }]);
  fireEvent.click(screen.getByRole('button', { name: 'Podziel' }));
  const part2 = () => screen.getByText('Część 2 (obliczona)').nextElementSibling?.textContent;
  for (const [typed, rest] of [
    ['0,5', '1.5'],
    [',5', '1.5'],
    ['1,', '1'],
    [' 0,25 ', '1.75'],
    ['1.2.3', '—'],
  ]) {
    fireEvent.change(screen.getByLabelText('Część 1 (ilość)'), { target: { value: typed } });
    expect(part2(), typed).toBe(rest);
  }
});

// The core refuses a split as a whole ("form") or its typed quantity; either way the first part is
// the one field to fix, so it takes the focus and is read with the message.
it.each([
  ['a part of zero', 'form', 'Każda część musi mieć ilość większą od zera'],
  ['an unreadable quantity', 'quantity', 'Nieprawidłowa ilość'],
])('a refused split (%s) puts the focus on the first part', async (_, field, message) => {
  hub.splitRefusal = Object.assign(new Error(message), { fields: { [field]: message } });
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, [{ ...tx('t1', 2), type: 'BUY' }]);
  fireEvent.click(screen.getByRole('button', { name: 'Podziel' }));
  const part1 = screen.getByLabelText('Część 1 (ilość)');
  fireEvent.change(part1, { target: { value: '2' } });
  const submit = screen.getByTestId('hub-split').querySelector<HTMLButtonElement>('button[type="submit"]')!;
  submit.focus();
  await act(async () => fireEvent.click(submit));
  expect(screen.getByText(message).id).toBe('split-error');
  expect(document.activeElement).toBe(part1);
  expect(part1.getAttribute('aria-describedby')).toBe('split-error');
  expect((part1 as HTMLInputElement).value).toBe('2');
  hub.splitRefusal = null;
});

it('shows a stored amount the core could not read as unreadable, never as 0, and keeps the row editable and deletable', () => {
  // The core answers a price, quantity or fee stored as text or bytes as null.
  const cases = [
    { row: { ...tx('price', 10), type: 'BUY', price: null }, cells: ['nieprawidłowe dane', '10'], fields: { price: '', qty: '10', fee: '0' } },
    { row: { ...tx('qty', 0), type: 'BUY', quantity: null }, cells: ['100', 'nieprawidłowe dane'], fields: { price: '100', qty: '', fee: '0' } },
    { row: { ...tx('fee', 2), type: 'BUY', fee: null }, cells: ['100prowizja: nieprawidłowe dane', '2'], fields: { price: '100', qty: '2', fee: '' } },
    { row: { ...tx('div', 10), type: 'DIVIDEND', price: null }, cells: ['nieprawidłowe dane', '—'], fields: { price: '' } },
    { row: { ...tx('div-fee', 10), type: 'DIVIDEND', price: 2, fee: null }, cells: ['nieprawidłowe dane', '—'], fields: { price: '' } },
    { row: { ...tx('rate', 3), fxRate: null }, cells: ['100kurs: nieprawidłowe dane', '3'], fields: { price: '100', qty: '3', fee: '0' } },
  ];
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, cases.map((c) => c.row));
  const rows = screen.getAllByTestId('hub-history-row');
  cases.forEach((c, i) => {
    const row = rows[i]!;
    expect(row.dataset.txId).toBe(c.row.id);
    expect([...row.querySelectorAll('td')].slice(2, 4).map((td) => td.textContent)).toEqual(c.cells);
    expect(row.querySelector('[data-action="delete"]')).toBeTruthy();
    fireEvent.click(row.querySelector<HTMLElement>('[data-action="edit"]')!);
    const field = (id: string) => (document.getElementById(id) as HTMLInputElement | null)?.value;
    expect({ price: field('edit-price'), qty: field('edit-qty'), fee: field('edit-fee') }).toEqual({ qty: undefined, fee: undefined, ...c.fields });
    fireEvent.click(screen.getByRole('button', { name: 'Anuluj' }));
  });
  // An unknown quantity cannot be split; a known one with an unreadable price or fee is the core's to refuse.
  expect(rows.map((r) => r.querySelector('[data-action="split"]') !== null)).toEqual([true, false, true, false, false, false]);
});

it('asks no NBP rate for a złoty transaction whose code is stored otherwise, and one for a foreign one', async () => {
  quotes.fxAsked = [];
  const rows = ['PLN', 'pln', ' PLN ', 'usd'].map((currency, i) => ({ ...tx(`t${i}`, 1), currency }));
  renderHistory({ ticker: 'ZZZ', name: 'Zet', type: 'STOCK' }, rows);
  await act(async () => {});
  expect(screen.getAllByText(/^NBP T-1/).length).toBe(1);
  expect(quotes.fxAsked).toEqual(['usd']);
});

it('offers the cash account of a dividend’s currency also when its code is stored otherwise', () => {
  render(
    <HistoryTab
      asset={{ id: 'a', ticker: 'USDZ', name: 'Dolarowa', type: 'STOCK', managementMode: 'GLOBAL', metadata: null } as never}
      transactions={[{ ...tx('d', 1), type: 'DIVIDEND', currency: ' usd ', fxRate: 4 }] as never}
      accounts={
        [
          { id: 'k', name: 'Konto', type: 'REGULAR', currency: 'PLN' },
          { id: 'c', name: 'Gotówka USD', type: 'CASH', currency: 'USD' },
        ] as never
      }
      subPortfolios={[]}
      subPortfoliosLoading={false}
      manualPrice={null}
      quoteCurrency="USD"
      reload={() => {}}
    />,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Edytuj' }));
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toContain('Gotówka USD (USD)');
});

// A manual asset's P&L column: green above zero, red below, as the two decimals read.
it.each([
  [100.5, 2, '1.00', 'text-success'],
  [99.5, 2, '-1.00', 'text-destructive'],
  [99.9995, 2, '0.00', ''],
  [100.0004, 2, '0.00', ''],
])('colours the P&L of a purchase at 100 against a manual price of %s as it reads', (manual, quantity, text, tone) => {
  render(
    <HistoryTab
      asset={{ id: 'a', ticker: 'OBR', name: 'Obraz', type: 'OTHER', managementMode: 'GLOBAL', metadata: { isManual: true } } as never}
      transactions={[{ ...tx('t1', quantity), type: 'BUY' }] as never}
      accounts={[{ id: 'k', name: 'Konto', type: 'REGULAR', currency: 'PLN' }] as never}
      subPortfolios={[]}
      subPortfoliosLoading={false}
      manualPrice={manual}
      quoteCurrency="PLN"
      reload={() => {}}
    />,
  );
  const cell = screen.getByText(text);
  expect(cell.className.includes('text-success')).toBe(tone === 'text-success');
  expect(cell.className.includes('text-destructive')).toBe(tone === 'text-destructive');
});
