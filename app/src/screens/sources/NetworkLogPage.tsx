import { useRef, useState } from 'react';
import { describeRequestUrl } from '../../lib/network/destinations';
import { MASKED_KEY_NOTE, NETWORK_LOG_MAX_ROWS, purposeLabel, type NetworkLogRow } from '../../lib/network/networkLog';
import { cn } from '../../ui/cn';
import { momentText } from '../../ui/momentText';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { BackLink } from '../settings/BackLink';
import { NETWORK_LOG_RETENTION_DAYS, useNetworkLog } from './useNetworkLog';

export const NETWORK_LOG_SHOWN_ROWS = 500;
const TITLE_ID = 'network-log-title';

const TIME_FORMAT = new Intl.DateTimeFormat('pl-PL', { dateStyle: 'short', timeStyle: 'medium' });


function statusCell(row: NetworkLogRow): { text: string; failed: boolean } {
  if (row.statusCode === 0) return { text: 'wysłano (bez odpowiedzi)', failed: false };
  if (row.statusCode === null) return { text: 'błąd', failed: true };
  return { text: String(row.statusCode), failed: row.statusCode >= 400 };
}

const COLUMNS = ['Czas', 'Odbiorca', 'Przez proxy Vexilor', 'Cel', 'Metoda', 'Status', 'Czas odpowiedzi', 'Błąd', 'URL'];

function LogRow({ row }: { row: NetworkLogRow }) {
  const recipient = describeRequestUrl(row.url);
  const status = statusCell(row);
  return (
    <tr className="border-b align-top last:border-0">
      <td className="px-2 py-1.5 whitespace-nowrap">{momentText(TIME_FORMAT, row.timestamp)}</td>
      <td className="px-2 py-1.5 whitespace-nowrap">{recipient.label}</td>
      <td className="px-2 py-1.5">{recipient.viaProxy ? 'tak' : 'nie'}</td>
      <td className="px-2 py-1.5 whitespace-nowrap">{purposeLabel(row.purpose)}</td>
      <td className="px-2 py-1.5">{row.method}</td>
      <td className={cn('px-2 py-1.5 whitespace-nowrap', status.failed && 'text-destructive')}>{status.text}</td>
      <td className="px-2 py-1.5 whitespace-nowrap">{row.responseTime === null ? '—' : `${row.responseTime} ms`}</td>
      <td className="px-2 py-1.5">{row.error ?? ''}</td>
      <td className="min-w-64 px-2 py-1.5 break-all">
        <span data-testid="log-url">{row.url}</span>
        {row.hasSecret === 1 && <span className="block text-xs text-muted-foreground">{MASKED_KEY_NOTE}</span>}
      </td>
    </tr>
  );
}

/** The requests the program sent to the internet: read, exported as CSV, cleared. */
export function NetworkLogPage() {
  const { rows, error, clear, exportCsv } = useNetworkLog();
  const [confirming, setConfirming] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  // Once cleared, the button that opened the confirmation is disabled: the focus goes to the title
  // instead of falling to the page's body.
  const cleared = useRef(false);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const shown = rows.slice(0, NETWORK_LOG_SHOWN_ROWS);
  const empty = rows.length === 0;

  const onExport = () => {
    setSaveFailed(false);
    exportCsv().catch(() => setSaveFailed(true));
  };

  return (
    <section data-testid="screen-network-log" className="flex flex-col gap-6">
      <BackLink to="/settings/konserwacja" label="Konserwacja" />
      <h2 id={TITLE_ID} ref={titleRef} tabIndex={-1} className="text-2xl font-bold tracking-tight outline-none">
        Log zapytań
      </h2>
      <BaseCard>
        <div className="flex flex-col gap-4 text-sm">
          <p className="text-muted-foreground">
            {`Każde zapytanie o notowania i kursy walut, które Vexilor wysyła do internetu, jest zapisywane lokalnie na tym urządzeniu. Zapytania do NBP idą bezpośrednio albo przez serwer Vexilora — zależnie od wyboru w Ustawienia → Źródła cen; do Twoich źródeł cen — bezpośrednio. Log przechowuje wpisy z ostatnich ${NETWORK_LOG_RETENTION_DAYS} dni (maksymalnie ${NETWORK_LOG_MAX_ROWS} najnowszych). Pobieranie plików samej aplikacji nie jest rejestrowane.`}
          </p>
          <div className="flex flex-col gap-2">
            <div className="flex flex-wrap gap-2">
              <Button variant="outline" size="sm" disabled={empty} onClick={onExport}>
                Eksportuj CSV
              </Button>
              <Button variant="destructive" size="sm" disabled={empty} onClick={() => setConfirming(true)}>
                Wyczyść log
              </Button>
            </div>
            {saveFailed && (
              <p role="alert" className="text-destructive">
                Nie udało się zapisać pliku. Spróbuj ponownie.
              </p>
            )}
          </div>
          {error !== null ? (
            <p className="text-destructive">{`Nie udało się odczytać logu zapytań: ${error}`}</p>
          ) : empty ? (
            <p className="text-muted-foreground">{`Brak zarejestrowanych zapytań w ostatnich ${NETWORK_LOG_RETENTION_DAYS} dniach.`}</p>
          ) : (
            <>
              {rows.length > NETWORK_LOG_SHOWN_ROWS && (
                <p className="text-muted-foreground">
                  {`Pokazano ${NETWORK_LOG_SHOWN_ROWS} najnowszych z ${rows.length}. Pełny log jest w eksporcie CSV.`}
                </p>
              )}
              {/* The table is wider than a phone: its scroll area takes the focus, so arrow keys scroll it. */}
              <div
                tabIndex={0}
                role="region"
                aria-labelledby={TITLE_ID}
                className="overflow-x-auto rounded-md outline-none focus-visible:ring-3 focus-visible:ring-ring/50"
              >
                <table className="w-full text-left text-xs" data-testid="network-log-table">
                  <thead>
                    <tr className="border-b text-muted-foreground">
                      {COLUMNS.map((column) => (
                        <th key={column} className="px-2 py-1.5 font-medium whitespace-nowrap">
                          {column}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {shown.map((row) => (
                      <LogRow key={row.id} row={row} />
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          )}
        </div>
      </BaseCard>
      <AlertDialog open={confirming} onOpenChange={setConfirming}>
        <AlertDialogContent
          onCloseAutoFocus={(event) => {
            if (!cleared.current) return;
            cleared.current = false;
            event.preventDefault();
            titleRef.current?.focus();
          }}
        >
          <AlertDialogHeader>
            <AlertDialogTitle>Wyczyścić log zapytań?</AlertDialogTitle>
            <AlertDialogDescription>
              Wszystkie zarejestrowane zapytania zostaną usunięte z tego urządzenia. Nowe zapytania będą rejestrowane dalej.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Anuluj</AlertDialogCancel>
            <AlertDialogAction
              variant="destructive"
              onClick={() => {
                cleared.current = true;
                clear();
              }}
            >
              Tak, wyczyść log
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}
