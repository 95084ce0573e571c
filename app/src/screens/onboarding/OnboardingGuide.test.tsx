// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage, settle } from '../../../tests/helpers';

const DAY = 86_400_000;

// Each test opens a fresh WebAssembly core; on a loaded machine that alone takes seconds.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function open(demo = false, startAlone?: boolean) {
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  if (demo) modules.environment.enterDemoMode();
  const { OnboardingGuide } = await import('./OnboardingGuide');
  render(
    <MemoryRouter>
      <OnboardingGuide startAlone={startAlone}>
        <p data-testid="empty-card">pusty</p>
      </OnboardingGuide>
    </MemoryRouter>,
  );
  await act(settle);
  return modules;
}

const flush = () => act(settle);

/** A purchase of one unit at 10 PLN, as the guide's probe reads it. */
const purchase = (assetId: string, accountId: string, date = Date.now()) => ({
  assetId,
  accountId,
  type: 'BUY' as const,
  date,
  quantity: 1,
  price: 10,
  currency: 'PLN',
  fxRate: 1,
  fee: 0,
});

describe('the onboarding guide', () => {
  it('walks from the start card through the next steps to hidden, as the data fills in', async () => {
    const { db } = await open();
    expect(screen.getByText('Jak zacząć')).toBeTruthy();
    expect(screen.getByText('Kursy walut i obligacje skarbowe Vexilor liczy sam; ceny ETF-ów i akcji bierze z Twojego arkusza Google.')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Pomiń' }));
    await flush();
    expect(screen.queryByRole('button', { name: 'Pomiń' })).toBeNull();
    expect(screen.getByTestId('guide-source-skipped').textContent).toBe(
      'Bez źródła ETF-y i akcje nie będą miały ceny — możesz podłączyć później albo wpisać cenę ręcznie.',
    );

    const [account] = db.getRelataDb().select(db.accounts);
    await db.relataMutate((w) => {
      w.insert(db.assets, { id: 'a', ticker: 'AAA', name: 'A', type: 'STOCK' });
      w.insert(db.assets, { id: 'b', ticker: 'BBB', name: 'B', type: 'ETF' });
      for (const assetId of ['a', 'b']) w.insert(db.transactions, purchase(assetId, account!.id));
    });
    await flush();
    expect(screen.queryByTestId('guide-start')).toBeNull();
    const items = () => screen.getAllByRole('listitem').map((li) => li.getAttribute('data-testid'));
    expect(items()).toEqual(['guide-item-unpriced', 'guide-item-accounts', 'guide-item-purchaseDates', 'guide-item-benchmarkHistory']);
    expect(screen.getByTestId('guide-item-unpriced').textContent).toBe(
      '2 aktywa bez ceny — podłącz źródło cen albo wpisz cenę ręcznie w edycji aktywa.',
    );
    expect(screen.getByTestId('guide-item-purchaseDates').textContent).toBe(
      'Wpisz prawdziwe daty zakupów — bez nich zwroty liczą się od dziś.',
    );

    // A second account and a purchase dated yesterday take their lines away.
    await db.relataMutate((w) => {
      w.insert(db.accounts, { id: 'ike', name: 'IKE', institution: 'Bank', type: 'IKE', currency: 'PLN' });
      w.insert(db.transactions, purchase('a', 'ike', Date.now() - 2 * DAY));
    });
    await flush();
    expect(items()).toEqual(['guide-item-unpriced', 'guide-item-benchmarkHistory']);
    expect(screen.getByRole('link', { name: 'jak to zrobić' }).getAttribute('href')).toBe('/pomoc#benchmark');

    fireEvent.click(screen.getByRole('button', { name: 'Ukryj' }));
    await flush();
    expect(screen.queryByTestId('guide-next')).toBeNull();
    expect(db.getRelataDb().select(db.appSettings, { where: { key: 'guide_hidden_at' } })).toHaveLength(1);
  });

  it('logs a failed skip or hide under the guide prefix and keeps the card', async () => {
    await open();
    const { RelataWriter } = await import('../../lib/db/relata');
    const real = RelataWriter.prototype.call;
    vi.spyOn(RelataWriter.prototype, 'call').mockImplementation(function (this: InstanceType<typeof RelataWriter>, ...args) {
      if (args[0] === 'onboarding.hide' || args[0] === 'onboarding.skipSource') throw new Error('disk full');
      return (real as (...a: unknown[]) => unknown).apply(this, args);
    } as typeof real);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.click(screen.getByRole('button', { name: 'Pomiń' }));
    fireEvent.click(screen.getByRole('button', { name: 'Ukryj' }));
    await flush();
    expect(errors.mock.calls.map(([text]) => text)).toEqual(['[GUIDE] Saving the skip failed:', '[GUIDE] Hiding failed:']);
    expect(screen.getByTestId('guide-start')).toBeTruthy();
  });

  it.each([
    ['the whole portfolio', true, ['guide-start']],
    ['a sub-portfolio', false, ['empty-card', 'guide-start']],
  ])('on the empty page of %s places the start card as the page asks', async (_case, startAlone, cards) => {
    await open(false, startAlone);
    const shown = () => screen.getAllByTestId(/^(empty-card|guide-start|guide-next)$/).map((el) => el.dataset.testid);
    expect(shown()).toEqual(cards);
  });

  it('puts the next steps after the empty card', async () => {
    const { db } = await open(false, true);
    const [account] = db.getRelataDb().select(db.accounts);
    await db.relataMutate((w) => {
      w.insert(db.assets, { id: 'a', ticker: 'AAA', name: 'A', type: 'STOCK' });
      w.insert(db.transactions, purchase('a', account!.id));
    });
    await flush();
    const shown = screen.getAllByTestId(/^(empty-card|guide-start|guide-next)$/).map((el) => el.dataset.testid);
    expect(shown).toEqual(['empty-card', 'guide-next']);
  });

  it('shows no card in demo mode', async () => {
    await open(true);
    expect(screen.queryByTestId('guide-start')).toBeNull();
    expect(screen.queryByTestId('guide-next')).toBeNull();
  });
});
