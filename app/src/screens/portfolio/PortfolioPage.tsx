import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { Button } from '../../ui/kit/Button';
import { Card } from '../../ui/kit/Card';
import { UI_TEXTS } from '../../ui/texts';
import { cashLedgerUrl } from '../dashboard/routes';
import { formatMoney } from './format';
import { CashOperationForm } from '../cash/CashOperationForm';
import { PortfolioStructureView } from '../structure/PortfolioStructureView';
import { QuickAddForm } from '../quickadd';
import { useNetWorth } from '../../lib/valuation/useNetWorth';
import { isDatabaseInitialized } from '../../lib/db';
import { PortfolioViewSwitch, type PortfolioViewKey } from './PortfolioViewSwitch';
import { PositionsList } from './PositionsList';

const T = UI_TEXTS.PL.PORTFOLIO;
export const SUCCESS_MESSAGE_MS = 8_000;

type Panel = 'add' | 'deposit' | 'withdraw';

const ACTIONS: { key: Panel; label: string }[] = [
  { key: 'add', label: 'Dodaj aktywa' },
  { key: 'deposit', label: 'Wpłać' },
  { key: 'withdraw', label: 'Wypłać' },
];

export function PortfolioActionButtons({ active, onSelect }: { active: Panel | null; onSelect: (panel: Panel) => void }) {
  return (
    <div className="flex flex-wrap gap-2">
      {ACTIONS.map((a) => (
        <Button
          key={a.key}
          variant={a.key === active ? 'default' : 'outline'}
          aria-pressed={a.key === active}
          onClick={() => onSelect(a.key)}
          data-testid={a.key === 'add' ? 'portfolio-add-asset' : `portfolio-${a.key}`}
        >
          {a.label}
        </Button>
      ))}
    </div>
  );
}

/** Positions with their values, the structure view and the cash balances. */
export function PortfolioPage() {
  // The application opens the database before its routes; without one (route tests) only the frame shows.
  if (!isDatabaseInitialized()) return <div className="space-y-4" data-testid="screen-portfolio" />;
  return <PortfolioScreen />;
}

function PortfolioScreen() {
  const netWorth = useNetWorth();
  const [params, setParams] = useSearchParams();
  const location = useLocation();
  const navigate = useNavigate();
  const [panel, setPanel] = useState<Panel | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const handledKey = useRef<string | null>(null);
  const structure = params.get('widok') === 'struktura';

  useEffect(() => {
    if (params.get('dodaj') !== 'aktywa' || handledKey.current === location.key) return;
    handledKey.current = location.key;
    setPanel('add');
    setMessage(null);
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        next.delete('dodaj');
        return next;
      },
      { replace: true },
    );
  }, [params, location.key, setParams]);

  useEffect(() => {
    if (!message) return;
    const timer = setTimeout(() => setMessage(null), SUCCESS_MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [message]);

  const switchView = (view: PortfolioViewKey) => {
    if (view === 'ledger') {
      void navigate(cashLedgerUrl(params.get('account') ?? undefined), { replace: true });
      return;
    }
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        if (view === 'structure') next.set('widok', 'struktura');
        else {
          next.delete('widok');
          next.delete('wymiar');
        }
        return next;
      },
      { replace: false },
    );
  };

  const choose = (next: Panel) => {
    setMessage(null);
    setPanel((current) => (current === next ? null : next));
  };
  const succeeded = (text: string) => {
    setPanel(null);
    setMessage(text);
  };
  const failed = (text: string) => console.error('Error:', text);

  return (
    <div className="space-y-4" data-testid="screen-portfolio">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h1 className="text-2xl font-bold">{T.TITLE}</h1>
          <p className="text-sm text-muted-foreground" data-testid="portfolio-net-worth" aria-busy={netWorth.loading}>
            {UI_TEXTS.PL.DASHBOARD.NET_WORTH}: {netWorth.error ?? (netWorth.loading ? '…' : formatMoney(netWorth.totalNetWorth))}
          </p>
        </div>
        <PortfolioViewSwitch active={structure ? 'structure' : 'positions'} onSelect={switchView} />
      </div>
      {structure ? (
        <PortfolioStructureView />
      ) : (
        <>
          <PortfolioActionButtons active={panel} onSelect={choose} />
          {panel && (
            <Card className="space-y-3 p-4" data-testid={`panel-${panel}`}>
              {panel === 'add' ? (
                <QuickAddForm key="add" className="border-0 p-0 shadow-none ring-0 hover:shadow-none sm:p-0" onSuccess={succeeded} onError={failed} />
              ) : (
                <CashOperationForm
                  key={panel}
                  type={panel === 'deposit' ? 'DEPOSIT' : 'WITHDRAWAL'}
                  onSuccess={succeeded}
                  onError={failed}
                />
              )}
              <Button variant="outline" onClick={() => setPanel(null)}>
                Anuluj
              </Button>
            </Card>
          )}
          {message && (
            <div role="status" className="flex items-center justify-between rounded-md border border-green-600/30 bg-green-600/10 px-3 py-2 text-sm">
              <span data-testid="portfolio-notice">{message}</span>
              <Button size="xs" variant="ghost" onClick={() => setMessage(null)}>
                Zamknij
              </Button>
            </div>
          )}
          <PositionsList netWorth={netWorth} />
        </>
      )}
    </div>
  );
}
