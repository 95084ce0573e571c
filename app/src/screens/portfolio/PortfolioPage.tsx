import { useEffect, useRef, useState, type Ref } from 'react';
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
import { useSelectedSubPortfolio } from '../../lib/accounts/hooks';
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

export function PortfolioActionButtons({
  active,
  onSelect,
  ref,
}: {
  active: Panel | null;
  onSelect: (panel: Panel) => void;
  ref?: Ref<HTMLDivElement>;
}) {
  return (
    <div className="flex flex-wrap gap-2" ref={ref}>
      {ACTIONS.map((a) => (
        <Button
          key={a.key}
          variant={a.key === active ? 'default' : 'outline'}
          aria-pressed={a.key === active}
          onClick={() => onSelect(a.key)}
          data-panel={a.key}
          data-testid={a.key === 'add' ? 'portfolio-add-asset' : `portfolio-${a.key}`}
        >
          {a.label}
        </Button>
      ))}
    </div>
  );
}

/**
 * A panel or the banner that holds the focus leaves the page when it closes: the focus goes back to
 * the action button that opened the panel, rather than to the start of the page. A form that is
 * saving may have disabled the button that held the focus, leaving it nowhere: `fromNowhere` takes
 * it from there too.
 */
function focusActionIfWithin(closing: HTMLElement | null, actions: HTMLElement | null, panel: Panel, fromNowhere = false) {
  const active = document.activeElement;
  if (!closing?.contains(active) && !(fromNowhere && (active === null || active === document.body))) return;
  actions?.querySelector<HTMLButtonElement>(`[data-panel="${panel}"]`)?.focus();
}

/** Positions with their values, the structure view and the cash balances. */
export function PortfolioPage() {
  // The application opens the database before its routes; without one (route tests) only the frame shows.
  if (!isDatabaseInitialized()) return <div className="space-y-4" data-testid="screen-portfolio" />;
  return <PortfolioScreen />;
}

function PortfolioScreen() {
  const [params, setParams] = useSearchParams();
  const structure = params.get('widok') === 'struktura';
  // The structure view may show one sub-portfolio: the net worth above it is then that selection's,
  // named as the dashboard names it, the figure its shares are taken of. The positions are always
  // the whole portfolio's.
  const { selectedId, subPortfolios } = useSelectedSubPortfolio();
  const scope = structure && selectedId !== null ? selectedId : undefined;
  const scopeName = scope === undefined ? undefined : subPortfolios.find((s) => s.id === scope)?.name;
  const netWorth = useNetWorth(scope);
  const location = useLocation();
  const navigate = useNavigate();
  // Each opening of a panel is its own object: a form's save that ends after its panel was closed or
  // replaced still shows its message, but leaves the panel now open (and its focus) alone.
  const [opening, setOpening] = useState<{ panel: Panel } | null>(null);
  const panel = opening?.panel ?? null;
  const shown = useRef(opening);
  useEffect(() => {
    shown.current = opening;
  }, [opening]);
  const [message, setMessage] = useState<string | null>(null);
  const [cashError, setCashError] = useState<string | null>(null);
  const handledKey = useRef<string | null>(null);
  const actions = useRef<HTMLDivElement>(null);
  const panelCard = useRef<HTMLDivElement>(null);
  const banner = useRef<HTMLDivElement>(null);
  const lastPanel = useRef<Panel>('add');

  useEffect(() => {
    if (params.get('dodaj') !== 'aktywa' || handledKey.current === location.key) return;
    handledKey.current = location.key;
    lastPanel.current = 'add';
    setOpening((current) => (current?.panel === 'add' ? current : { panel: 'add' }));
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

  const closePanel = () => {
    focusActionIfWithin(panelCard.current, actions.current, lastPanel.current);
    setOpening(null);
    setCashError(null);
  };
  const closeBanner = () => {
    focusActionIfWithin(banner.current, actions.current, lastPanel.current);
    setMessage(null);
  };

  useEffect(() => {
    if (!message) return;
    const timer = setTimeout(() => {
      focusActionIfWithin(banner.current, actions.current, lastPanel.current);
      setMessage(null);
    }, SUCCESS_MESSAGE_MS);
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
    lastPanel.current = next;
    setMessage(null);
    setCashError(null);
    setOpening((current) => (current?.panel === next ? null : { panel: next }));
  };
  const succeeded = (text: string, from: { panel: Panel }) => {
    if (shown.current === from) {
      focusActionIfWithin(panelCard.current, actions.current, lastPanel.current, true);
      setOpening(null);
      setCashError(null);
    }
    setMessage(text);
  };
  const failed = (text: string) => console.error('Error:', text);
  // The quick-add form shows its own errors; the cash form only reports them, so the panel shows them.
  const cashFailed = (text: string, from: { panel: Panel }) => {
    failed(text);
    if (shown.current === from) setCashError(text);
  };

  return (
    <div className="space-y-4" data-testid="screen-portfolio">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h1 className="text-2xl font-bold">{T.TITLE}</h1>
          <p className="text-sm text-muted-foreground" data-testid="portfolio-net-worth" aria-busy={netWorth.loading}>
            {scopeName ? `${UI_TEXTS.PL.DASHBOARD.NET_WORTH} · ${scopeName}` : UI_TEXTS.PL.DASHBOARD.NET_WORTH}:{' '}
            {netWorth.error ?? (netWorth.loading ? '…' : formatMoney(netWorth.totalNetWorth))}
          </p>
        </div>
        <PortfolioViewSwitch active={structure ? 'structure' : 'positions'} onSelect={switchView} />
      </div>
      {structure ? (
        <PortfolioStructureView />
      ) : (
        <>
          <PortfolioActionButtons ref={actions} active={panel} onSelect={choose} />
          {opening && (
            <Card ref={panelCard} className="space-y-3 p-4" data-testid={`panel-${panel}`}>
              {panel === 'add' ? (
                <QuickAddForm key="add" className="border-0 p-0 shadow-none ring-0 hover:shadow-none sm:p-0" onSuccess={(text) => succeeded(text, opening)} onError={failed} />
              ) : (
                <CashOperationForm
                  key={panel}
                  type={panel === 'deposit' ? 'DEPOSIT' : 'WITHDRAWAL'}
                  onSuccess={(text) => succeeded(text, opening)}
                  onError={(text) => cashFailed(text, opening)}
                  onEdited={() => setCashError(null)}
                />
              )}
              {panel !== 'add' && cashError && (
                <p role="alert" className="text-sm text-destructive" data-testid="cash-form-error">
                  {cashError}
                </p>
              )}
              <Button variant="outline" onClick={closePanel}>
                Anuluj
              </Button>
            </Card>
          )}
          <div>
            {/* The live region stays in the page while empty: a screen reader announces text put into a
                region it already knows, not always a region inserted together with its text. */}
            <div role="status">
              {message && (
                <div ref={banner} className="mb-4 flex items-center justify-between rounded-md border border-green-600/30 bg-green-600/10 px-3 py-2 text-sm">
                  <span data-testid="portfolio-notice">{message}</span>
                  <Button size="xs" variant="ghost" onClick={closeBanner}>
                    Zamknij
                  </Button>
                </div>
              )}
            </div>
            <PositionsList netWorth={netWorth} />
          </div>
        </>
      )}
    </div>
  );
}
