import { Lock } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link, useLocation, useNavigationType } from 'react-router';
import { isDemoMode } from '../boot/environment';
import { lockSession } from '../lib/db/protection';
import { useDisplaySettings } from '../screens/dashboard/useDisplaySettings';
import { useProtectionStatus } from '../screens/protection/useProtectionStatus';
import { BackupReminderBanner, useBackupReminder } from '../screens/settings/backupReminder';
import { cn } from './cn';
import { focusPageContent, useFocusContentAfterMove, useTopOfScreenAfterMove } from './focusPageContent';
import { Button } from './kit/Button';
import { filterNavItems, headerSubtitle, isNavItemActive, NAV_ITEMS, PRODUCT_NAME, routePath, type NavItem } from './navigation';
import { SaveStatusBanner } from './SaveStatusBanner';

/** Header, navigation and banners around the current screen. */
export function AppLayout({ children }: { children?: ReactNode }) {
  const { pathname, search, hash } = useLocation();
  const navigationType = useNavigationType();
  const { enabled: protectionOn } = useProtectionStatus();
  const { hasUnbackedChanges } = useBackupReminder();
  const [displaySettings] = useDisplaySettings();
  const demo = isDemoMode();
  const items = filterNavItems(NAV_ITEMS, displaySettings.nav);
  const shownPath = routePath(pathname);
  const subtitle = headerSubtitle(shownPath);
  useTopOfScreenAfterMove(pathname, hash, navigationType === 'POP');
  useFocusContentAfterMove(pathname, search, navigationType === 'REPLACE');

  return (
    <div data-testid="app-root" className="app-frame flex flex-1 flex-col bg-background">
      {/* The first stop of the keyboard: past the header and the menu, which repeat on every screen. */}
      <a
        href="#tresc"
        className="sr-only z-50 rounded-md bg-background px-3 py-2 text-sm font-medium shadow-md ring-3 ring-ring/50 focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
        onClick={(event) => {
          event.preventDefault();
          focusPageContent();
        }}
      >
        Przejdź do treści
      </a>
      <header className="sticky top-0 z-30 border-b short:static bg-background/95 supports-[backdrop-filter]:bg-background/75 supports-[backdrop-filter]:backdrop-blur-md">
        <div className="mx-auto flex h-14 max-w-6xl items-center justify-between gap-4 px-4 sm:px-6 lg:px-8">
          <Link to="/" className="flex min-w-0 items-center gap-2.5 rounded-md outline-none focus-visible:ring-3 focus-visible:ring-ring/50">
            <BrandMark />
            <h1 data-testid="header-title" className="truncate text-lg font-semibold tracking-tight">
              {PRODUCT_NAME}
              {subtitle && (
                <>
                  <span className="font-normal text-muted-foreground">{' · '}</span>
                  <span className="font-medium">{subtitle}</span>
                </>
              )}
            </h1>
          </Link>
          {protectionOn && (
            <Button variant="outline" size="sm" aria-label="Zablokuj" onClick={() => void lockSession()}>
              <Lock aria-hidden="true" />
              <span className="hidden sm:inline">Zablokuj</span>
            </Button>
          )}
        </div>
      </header>

      <nav
        aria-label="Menu główne"
        className="fixed inset-x-0 bottom-0 z-40 border-t bg-background/95 pb-[env(safe-area-inset-bottom)] supports-[backdrop-filter]:bg-background/85 supports-[backdrop-filter]:backdrop-blur-md md:static md:border-t-0 md:border-b md:bg-background md:pb-0 md:backdrop-blur-none short:static short:border-t-0 short:border-b short:pb-0"
      >
        <ul
          className="grid md:mx-auto md:flex md:max-w-6xl md:items-center md:gap-1 md:px-6 md:py-2 lg:px-8"
          style={{ gridTemplateColumns: `repeat(${items.length}, minmax(0, 1fr))` }}
        >
          {items.map((item) => (
            <li key={item.to} className="min-w-0">
              <MenuLink
                item={item}
                active={isNavItemActive(shownPath, item.to)}
                dot={item.to === '/settings' && hasUnbackedChanges && !demo}
              />
            </li>
          ))}
        </ul>
      </nav>

      <SaveStatusBanner />
      {!demo && <BackupReminderBanner />}

      <main id="tresc" tabIndex={-1} className="mx-auto w-full outline-none max-w-6xl flex-1 px-4 pt-4 pb-[calc(3.5rem+1rem+env(safe-area-inset-bottom))] sm:px-6 sm:pt-6 md:pb-6 lg:px-8 short:pb-6">
        {children}
      </main>
    </div>
  );
}

function MenuLink({ item, active, dot }: { item: NavItem; active: boolean; dot: boolean }) {
  const Icon = item.icon;
  return (
    <Link
      to={item.to}
      aria-current={active ? 'page' : undefined}
      className={cn(
        'relative flex h-14 flex-col items-center justify-center gap-1 px-1 text-[11px] leading-none font-medium text-muted-foreground transition-colors outline-none hover:text-foreground focus-visible:ring-3 focus-visible:ring-ring/50 focus-visible:ring-inset',
        'md:h-9 md:flex-row md:gap-2 md:rounded-lg md:px-3 md:text-sm md:hover:bg-muted',
        active &&
          'text-primary before:absolute before:inset-x-5 before:top-0 before:h-0.5 before:rounded-b-full before:bg-primary md:bg-primary md:text-primary-foreground md:before:hidden md:hover:bg-primary md:hover:text-primary-foreground',
      )}
    >
      <span className="relative">
        <Icon aria-hidden="true" className="size-5 md:size-4" />
        {dot && (
          <span
            data-testid="nav-unbacked-dot"
            className={cn(
              // Forced colours would paint the dot in the background's colour: it takes the system's text colour.
              'absolute -top-0.5 -right-1 size-2 rounded-full bg-primary ring-2 ring-background forced-colors:bg-[color:CanvasText]',
              // On the active item of the row the pill is the primary colour: the dot takes the pill's text colour
              // (in forced colours the item's selection text colour).
              active && 'md:bg-primary-foreground md:ring-primary forced-colors:bg-[color:HighlightText]',
            )}
          >
            <span className="sr-only">(są zmiany od ostatniej kopii zapasowej)</span>
          </span>
        )}
      </span>
      {/* A short label is the start of the link's name, the full label read after it, so the name holds what is seen. */}
      <span className="max-w-full truncate md:hidden">
        {item.shortLabel ?? item.label}
        {item.shortLabel && <span className="sr-only"> ({item.label})</span>}
      </span>
      <span className="hidden md:inline">{item.label}</span>
    </Link>
  );
}

/** The product's mark, the same drawing as the page icon. */
function BrandMark() {
  return (
    <svg aria-hidden="true" viewBox="0 0 32 32" className="size-7 shrink-0">
      <rect width="32" height="32" rx="7" className="fill-primary" />
      <path
        d="M7 9l9 15 9-15"
        fill="none"
        strokeWidth="3.2"
        strokeLinecap="round"
        strokeLinejoin="round"
        className="stroke-primary-foreground"
      />
      <circle cx="16" cy="9" r="2.2" className="fill-primary-foreground" />
    </svg>
  );
}
