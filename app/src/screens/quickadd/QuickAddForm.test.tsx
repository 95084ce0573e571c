// @vitest-environment happy-dom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

// Each test opens a fresh WebAssembly core; on a loaded machine that alone takes seconds.
vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function mount() {
  const { db } = await freshModules(new MemoryStorage());
  await db.initializeDatabase();
  await db.relataMutate((w) => {
    w.insert(db.assets, { id: 'pko', ticker: 'PLNCO', name: 'Polska Spółka', type: 'STOCK', metadata: { currency: 'PLN' } });
    w.insert(db.assets, { id: 'nh', ticker: 'NOHIST', name: 'Bez historii', type: 'STOCK', metadata: { currency: 'PLN' } });
  });
  const { QuickAddForm } = await import('./index');
  const onSuccess = vi.fn();
  const onError = vi.fn();
  render(
    <MemoryRouter>
      <QuickAddForm onSuccess={onSuccess} onError={onError} />
    </MemoryRouter>,
  );
  await waitFor(() => expect((screen.getByTestId('quick-add-account') as HTMLSelectElement).value).not.toBe(''));
  const set = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
  const submit = () => fireEvent.click(screen.getByTestId('quick-add-submit'));
  const error = () => screen.queryByTestId('quick-add-error')?.textContent ?? null;
  return { db, onSuccess, onError, set, submit, error };
}

describe('QuickAddForm', () => {
  it('shows each field’s message and keeps what the user typed', async () => {
    const { set, submit, error, onError, db } = await mount();
    set('quick-add-ticker', 'PLNCO');
    const cases: [string, string, string][] = [
      ['0', db.todayLocal(), 'Cena musi być większa od 0'],
      ['1.12345678901', db.todayLocal(), 'Podaj cenę jako liczbę dodatnią (np. 150.25)'],
      ['10', db.addDays(db.todayLocal(), 1), 'Data zakupu nie może być z przyszłości'],
    ];
    for (const [price, date, message] of cases) {
      set('quick-add-price', price);
      set('quick-add-date', date);
      await waitFor(() => expect((screen.getByTestId('quick-add-submit') as HTMLButtonElement).disabled).toBe(false));
      submit();
      await waitFor(() => expect(error()).toBe(message));
      expect(onError).toHaveBeenLastCalledWith(message);
      expect((screen.getByTestId('quick-add-price') as HTMLInputElement).value).toBe(price);
    }
    expect(db.getRelataDb().count(db.transactions)).toBe(0);
  });

  it('a decimal comma is read as the point, a double click writes once, and the form resets', async () => {
    const { set, submit, onSuccess, db } = await mount();
    set('quick-add-ticker', 'PLNCO');
    set('quick-add-price', '150,25');
    await waitFor(() => expect((screen.getByTestId('quick-add-submit') as HTMLButtonElement).disabled).toBe(false));
    act(() => {
      submit();
      submit();
    });
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith('Dodano 1 PLNCO po 150.25 PLN'));
    expect(onSuccess).toHaveBeenCalledTimes(1);
    expect(db.getRelataDb().count(db.transactions, { type: 'BUY' })).toBe(1);
    expect((screen.getByTestId('quick-add-price') as HTMLInputElement).value).toBe('');
    expect((screen.getByTestId('quick-add-quantity') as HTMLInputElement).value).toBe('1');
  });

  it('a series typed and sent at once, before its search has run, is bought rather than refused', async () => {
    const { set, submit, onSuccess, error, db } = await mount();
    set('quick-add-price', '100');
    set('quick-add-ticker', 'EDO0634');
    submit();
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith('Dodano 1 EDO0634 po 100 PLN'));
    expect(error()).toBeNull();
    expect(db.getRelataDb().first(db.assets, { ticker: 'EDO0634' })?.type).toBe('BOND');
    expect(db.getRelataDb().count(db.transactions, { type: 'BUY' })).toBe(1);
  });

  it('a past date without any close asks for the price and moves the focus there', async () => {
    const { set, submit, error, db } = await mount();
    set('quick-add-ticker', 'NOHIST');
    set('quick-add-date', db.addDays(db.todayLocal(), -3));
    await waitFor(() => expect((screen.getByTestId('quick-add-submit') as HTMLButtonElement).disabled).toBe(false));
    submit();
    const date = db.addDays(db.todayLocal(), -3);
    await waitFor(() => expect(error()).toBe(`Nie znaleziono ceny zamknięcia dla ${date} — wpisz cenę ręcznie`));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('quick-add-price')));
    expect(db.getRelataDb().count(db.transactions)).toBe(0);
  });

  it('an instrument neither held nor found is refused at the instrument field, which takes the focus', async () => {
    const { set, submit, error, db } = await mount();
    set('quick-add-ticker', 'ZZQX');
    set('quick-add-price', '5');
    // Sent once the search has answered nothing: the offer to type it by hand is there, not taken.
    await screen.findByTestId('quick-add-manual-ticker', {}, { timeout: 2000 });
    screen.getByTestId('quick-add-submit').focus();
    submit();
    await waitFor(() => expect(error()).toBe('Nie znaleziono instrumentu — wybierz go z listy albo użyj „Dodaj ticker ręcznie”'));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('quick-add-ticker')));
    expect(db.getRelataDb().first(db.assets, { ticker: 'ZZQX' })).toBeUndefined();
    expect(db.getRelataDb().count(db.transactions)).toBe(0);
  });

  it('offers a ticker typed by hand and asks for its type and currency', async () => {
    const { set, submit, error } = await mount();
    set('quick-add-ticker', 'ZZQX');
    const offer = await screen.findByTestId('quick-add-manual-ticker', {}, { timeout: 2000 });
    fireEvent.click(offer);
    expect(screen.getByTestId('quick-add-manual-ticker-fields')).toBeTruthy();
    set('quick-add-price', '5');
    submit();
    await waitFor(() => expect(error()).toBe('Wybierz typ instrumentu'));
    set('quick-add-manual-ticker-type', 'ETF');
    submit();
    await waitFor(() => expect(error()).toBe('Wybierz walutę notowania'));
  });

  it('the manual tab validates its value', async () => {
    const { set, submit, error, db } = await mount();
    fireEvent.mouseDown(screen.getByTestId('quick-add-tab-manual'));
    fireEvent.click(screen.getByTestId('quick-add-tab-manual'));
    await screen.findByTestId('quick-add-manual-name');
    set('quick-add-manual-name', 'Złoto');
    set('quick-add-manual-type', 'COMMODITY');
    // A text that is no number is named under the field and saves nothing.
    set('quick-add-manual-value', '12 zł');
    expect(screen.getByTestId('number-error').textContent).toBe('Podaj kwotę jako liczbę dodatnią (np. 120000). Zobowiązania są odejmowane automatycznie.');
    submit();
    expect(error()).toBeNull();
    // A number finer than a value is kept gets the entry's own message; a value of zero is no
    // valuation. Each is refused in the user's language at the value field, which takes the focus.
    const value = screen.getByTestId('quick-add-manual-value');
    const refusals: [string, string][] = [
      ['0,12345678901', 'Podaj kwotę jako liczbę dodatnią (np. 120000). Zobowiązania są odejmowane automatycznie.'],
      ['0,00', 'Wartość musi być większa od zera'],
    ];
    for (const [typed, message] of refusals) {
      set('quick-add-manual-value', typed);
      expect(screen.queryByTestId('number-error')).toBeNull();
      screen.getByTestId('quick-add-submit').focus();
      submit();
      await waitFor(() => expect(error()).toBe(message));
      await waitFor(() => expect(document.activeElement).toBe(value));
      expect((value as HTMLInputElement).value).toBe(typed);
    }
    expect(db.getRelataDb().count(db.assets, { name: 'Złoto' })).toBe(0);
  });
  it('an account chosen and then deleted in another window gives way to the one the select shows', async () => {
    const { set, submit, onSuccess, db } = await mount();
    await db.relataMutate((w) => w.insert(db.accounts, { id: 'piggy', name: 'Skarbonka', institution: 'Bank', type: 'CASH' }));
    const account = screen.getByTestId('quick-add-account') as HTMLSelectElement;
    await screen.findByRole('option', { name: 'Skarbonka (Bank - PLN)' });
    set('quick-add-account', 'piggy');
    await db.relataMutate((w) => w.call('accounts.delete', { id: 'piggy' }));
    await waitFor(() => expect(screen.queryByRole('option', { name: 'Skarbonka (Bank - PLN)' })).toBeNull());
    const general = db.getRelataDb().first(db.accounts, { name: 'Ogólne' })!.id;
    expect(account.value).toBe(general);
    fireEvent.mouseDown(screen.getByTestId('quick-add-tab-manual'));
    fireEvent.click(screen.getByTestId('quick-add-tab-manual'));
    await screen.findByTestId('quick-add-manual-name');
    set('quick-add-manual-name', 'Złoto');
    set('quick-add-manual-type', 'COMMODITY');
    set('quick-add-manual-value', '1200');
    submit();
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    expect(db.getRelataDb().first(db.transactions, { type: 'BUY' })?.accountId).toBe(general);
  });
});
