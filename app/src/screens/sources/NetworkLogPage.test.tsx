// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({
  rows: [] as Record<string, unknown>[],
  events: new EventTarget(),
  exported: [] as number[],
}));
vi.mock('../../lib/db', () => ({ dbEvents: log.events, initializeDatabase: async () => {} }));
vi.mock('../../lib/dates/dates', () => ({ todayLocal: () => '2026-12-14' }));
vi.mock('../../lib/network/destinations', () => ({
  describeRequestUrl: (url: string) => ({ host: '', label: url.includes('nbp') ? 'NBP' : 'Arkusz', viaProxy: url.includes('/api/proxy') }),
}));
vi.mock('../../lib/network/networkLog', () => ({
  MASKED_KEY_NOTE: 'zawiera Twój klucz (ukryty)',
  NETWORK_LOG_MAX_ROWS: 5000,
  listNetworkLogs: () => log.rows,
  clearNetworkLogs: () => {
    log.rows = [];
  },
  networkLogsToCsv: (rows: unknown[]) => {
    log.exported.push(rows.length);
    return 'csv';
  },
  purposeLabel: (key: string) => key,
}));

const { SaveCancelledError, setPlatform, webPlatform } = await import('../../lib/platform/platform');
const { NetworkLogPage } = await import('./NetworkLogPage');

const row = (i: number, extra: Record<string, unknown> = {}) => ({
  id: `r${i}`,
  timestamp: Date.UTC(2026, 11, 14, 10, 0, i % 60),
  url: `https://sheets.example/q?key=***&n=${i}`,
  method: 'GET',
  purpose: 'own-source-price',
  statusCode: 200,
  responseTime: 12,
  error: null,
  hasSecret: 1,
  ...extra,
});

let saveFile = vi.fn();
beforeEach(() => {
  log.exported = [];
  saveFile = vi.fn().mockResolvedValue(undefined);
  setPlatform({ ...webPlatform, saveFile });
});
afterEach(cleanup);

async function renderPage() {
  render(
    <MemoryRouter>
      <NetworkLogPage />
    </MemoryRouter>,
  );
  await act(async () => {});
}

describe('the request log page', () => {
  it('shows the 500 newest of 501 rows and exports all of them under the local date', async () => {
    log.rows = Array.from({ length: 501 }, (_, i) => row(i));
    await renderPage();
    expect(screen.getByText('Pokazano 500 najnowszych z 501. Pełny log jest w eksporcie CSV.')).toBeTruthy();
    expect(screen.getAllByTestId('log-url')).toHaveLength(500);
    expect(screen.getAllByText('zawiera Twój klucz (ukryty)')).toHaveLength(500);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Eksportuj CSV' })));
    expect(log.exported).toEqual([501]);
    expect(saveFile).toHaveBeenCalledWith('vexilor-log-zapytan-2026-12-14.csv', 'csv', 'text/csv;charset=utf-8');
  });

  it('shows a stored time that is no moment as a dash and the rest of the log', async () => {
    // The core answers a time past the range (seconds x 1000, clamped) or a stored text as it is.
    log.rows = [row(1), row(2, { timestamp: 99_999_999_999_999_000 }), row(3, { timestamp: -Number.MAX_VALUE }), row(4, { timestamp: 'wczoraj' })];
    await renderPage();
    const times = screen.getAllByRole('row').slice(1).map((r) => r.querySelector('td')?.textContent);
    expect(times.slice(1)).toEqual(['—', '—', '—']);
    expect(times[0]).toMatch(/^14\.12\.2026/);
    expect(screen.getAllByTestId('log-url')).toHaveLength(4);
  });

  it('words the statuses: a form post without an answer, a refused demo request, a proxied NBP request', async () => {
    log.rows = [
      row(1, { statusCode: 0, purpose: 'usage-signal', hasSecret: 0 }),
      row(2, { statusCode: null, error: 'demo: offline', hasSecret: 0 }),
      row(3, { url: 'https://maker.example/api/proxy?url=https%3A%2F%2Fapi.nbp.pl', hasSecret: 0, statusCode: 404 }),
      // A stored duration that is no number (another program's file) is no figure: a dash, not "0 ms".
      row(4, { responseTime: null, hasSecret: 0 }),
    ];
    await renderPage();
    const cells = screen.getAllByRole('row').slice(1).map((tr) => Array.from(tr.children, (td) => td.textContent));
    expect(cells[0]![5]).toBe('wysłano (bez odpowiedzi)');
    expect(cells[1]![5]).toBe('błąd');
    expect(cells[1]![7]).toBe('demo: offline');
    expect(cells[2]!.slice(1, 3)).toEqual(['NBP', 'tak']);
    expect(cells.map((c) => c[6])).toEqual(['12 ms', '12 ms', '12 ms', '—']);
    expect(screen.queryByText('zawiera Twój klucz (ukryty)')).toBeNull();
  });

  it('shows no error for a cancelled save, the alert for a failed one, and clears after confirmation', async () => {
    log.rows = [row(1)];
    await renderPage();
    const exportButton = screen.getByRole('button', { name: 'Eksportuj CSV' });
    saveFile.mockRejectedValueOnce(new SaveCancelledError());
    await act(async () => fireEvent.click(exportButton));
    expect(screen.queryByRole('alert')).toBeNull();
    saveFile.mockRejectedValueOnce(new Error('disk full'));
    await act(async () => fireEvent.click(exportButton));
    expect(screen.getByRole('alert').textContent).toBe('Nie udało się zapisać pliku. Spróbuj ponownie.');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Wyczyść log' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Tak, wyczyść log' })));
    expect(screen.getByText('Brak zarejestrowanych zapytań w ostatnich 30 dniach.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Eksportuj CSV' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Wyczyść log' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
