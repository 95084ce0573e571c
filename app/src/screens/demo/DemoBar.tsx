import { FlaskConical } from 'lucide-react';
import { Link } from 'react-router';
import { Button } from '../../ui/kit/Button';
import { ADD_ASSET_URL } from '../dashboard/routes';

const TRIES = [
  { to: '/', label: 'Zobacz zwroty i benchmark' },
  { to: '/rebalancing', label: 'Otwórz rebalancing' },
  { to: ADD_ASSET_URL, label: 'Dodaj fikcyjny instrument' },
];

/** Above every demo screen: what the demo is, where to look first, and the way out. */
export function DemoBar() {
  return (
    <div data-testid="demo-bar" className="border-b bg-muted pt-[env(safe-area-inset-top)] text-sm">
      <div className="mx-auto flex max-w-6xl flex-col gap-1.5 px-4 py-2.5 sm:px-6 lg:px-8">
        <div className="flex items-center justify-between gap-3">
          <p className="flex items-center gap-2 font-medium">
            <FlaskConical aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
            To DEMO — fikcyjne dane, nic nie jest zapisywane
          </p>
          <Button
            variant="outline"
            size="sm"
            data-testid="demo-exit"
            onClick={() => {
              window.location.href = '/';
            }}
          >
            Wyjdź z demo
          </Button>
        </div>
        <p className="flex flex-wrap items-center gap-x-3 gap-y-1 text-muted-foreground">
          <span>Spróbuj:</span>
          {TRIES.map((t) => (
            <Link key={t.to} to={t.to} className="text-foreground underline-offset-4 hover:underline">
              {t.label}
            </Link>
          ))}
        </p>
      </div>
    </div>
  );
}
