// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PriceHistoryPreview } from '../../../lib/priceImport/priceImport';
import { PriceHistoryImportDialog } from './PriceHistoryImportDialog';

afterEach(cleanup);

const PREVIEW: PriceHistoryPreview = {
  role: 'historia_mies',
  instruments: [{ ticker: 'AAPL', from: '2024-01-31', to: '2024-02-29', rows: 2, inPortfolio: true }],
  rejected: [],
  skippedNoCurrency: [],
  rowCount: 2,
  staged: 1,
};

describe('the price-history import dialog', () => {
  it('after a save from the keyboard keeps the focus in the dialog and announces the count', async () => {
    let failSave = true;
    render(
      <PriceHistoryImportDialog
        open
        onOpenChange={() => {}}
        onPickFile={async () => PREVIEW}
        onSave={async () => {
          if (failSave) throw new Error('Zapis nie powiódł się');
          return 2;
        }}
        onDiscard={async () => {}}
      />,
    );
    const pick = screen.getByRole('button', { name: 'Wybierz plik CSV' });
    fireEvent.click(pick);
    const save = await screen.findByRole('button', { name: 'Zapisz' });
    await waitFor(() => expect(save).toHaveProperty('disabled', false));

    // A failed save gives the focus back to its button, enabled again for another try.
    save.focus();
    fireEvent.click(save);
    await screen.findByRole('alert');
    await waitFor(() => expect(document.activeElement).toBe(save));

    // A saved file leaves nothing to save: the focus goes to the pick of the next file, and the
    // count is a status a screen reader reads out.
    failSave = false;
    fireEvent.click(save);
    expect((await screen.findByRole('status')).textContent).toBe('Zapisano wierszy historii: 2');
    await waitFor(() => expect(document.activeElement).toBe(pick));
  });

  // The file waits in the background engine (with a copy of the database) until it is saved or dropped:
  // one the dialog no longer shows must be dropped exactly once, and never under a save still running.
  it.each([
    ['a file read to its end after the dialog closed is dropped', 'pick', ['drop 1']],
    ['a save under way when the dialog goes keeps its file until it ends', 'save', ['save 1', 'saved']],
    ['a save that fails after the dialog went drops its file then', 'failed save', ['save 1', 'failed', 'drop 1']],
  ])('%s', async (_, held, expected) => {
    const steps: string[] = [];
    let finish: () => void = () => {};
    const gate = new Promise<void>((resolve) => (finish = resolve));
    const view = render(
      <PriceHistoryImportDialog
        open
        onOpenChange={() => {}}
        onPickFile={async () => {
          if (held === 'pick') await gate;
          return PREVIEW;
        }}
        onSave={async (data) => {
          steps.push(`save ${data.staged}`);
          await gate;
          steps.push(held === 'failed save' ? 'failed' : 'saved');
          if (held === 'failed save') throw new Error('Zapis nie powiódł się');
          return 2;
        }}
        onDiscard={async (data) => {
          steps.push(`drop ${data.staged}`);
        }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Wybierz plik CSV' }));
    if (held !== 'pick') fireEvent.click(await screen.findByRole('button', { name: 'Zapisz' }));
    view.unmount();
    await act(async () => finish());
    expect(steps).toEqual(expected);
  });

  it('lets the keyboard reach the list of refused rows, which scrolls when long', async () => {
    const rejected = Array.from({ length: 40 }, (_, i) => ({ line: i + 3, reason: `B${i}: brak ceny` }));
    render(
      <PriceHistoryImportDialog
        open
        onOpenChange={() => {}}
        onPickFile={async () => ({ ...PREVIEW, rejected })}
        onSave={async () => 0}
        onDiscard={async () => {}}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Wybierz plik CSV' }));
    const list = await screen.findByRole('list', { name: 'Odrzucone wiersze: 40' });
    expect(list.tabIndex).toBe(0);
  });
});
