import { Coins, LayoutDashboard, Scale, Settings, Wallet, type LucideIcon } from 'lucide-react';
import type { DisplaySettings } from '../screens/dashboard/useDisplaySettings';
import { UI_TEXTS } from './texts';

export interface NavItem {
  to: string;
  label: string;
  /** Shown instead of the label in the narrow bottom bar. */
  shortLabel?: string;
  icon: LucideIcon;
  /** While the item is active its label follows the product name in the header. */
  titleInHeader?: boolean;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { to: '/', label: 'Dashboard', icon: LayoutDashboard, titleInHeader: true },
  { to: '/portfolio', label: 'Portfel', icon: Wallet, titleInHeader: true },
  { to: '/rebalancing', label: 'Rebalansowanie', shortLabel: 'Rebalans', icon: Scale },
  { to: '/dividends', label: UI_TEXTS.PL.DIVIDENDS.NAV, icon: Coins },
  { to: '/settings', label: 'Ustawienia', icon: Settings },
];

/** Items the user may hide, by the flag of the display settings' `nav` group that shows them. */
export const NAV_DISPLAY_KEYS: Readonly<Record<string, keyof DisplaySettings['nav']>> = {
  '/rebalancing': 'rebalancing',
  '/dividends': 'dividends',
};

export function filterNavItems(items: readonly NavItem[], nav: DisplaySettings['nav']): NavItem[] {
  return items.filter((item) => {
    const key = Object.hasOwn(NAV_DISPLAY_KEYS, item.to) ? NAV_DISPLAY_KEYS[item.to] : undefined;
    return key === undefined || nav[key];
  });
}

/** "/" is active only on itself; any other item also on the paths below it. */
export function isNavItemActive(path: string, to: string): boolean {
  if (to === '/') return path === '/';
  return path === to || path.startsWith(`${to}/`);
}

/**
 * The path as the router matches it: each segment decoded (one that does not decode stays as it is, a
 * slash inside a segment stays encoded), case ignored and trailing slashes dropped, so that the menu
 * and the header follow the screen that an address like /Portfolio, /%70ortfolio or // shows.
 */
export function routePath(pathname: string): string {
  const path = pathname
    .split('/')
    .map((segment) => {
      try {
        return decodeURIComponent(segment).replace(/\//g, '%2F');
      } catch {
        return segment;
      }
    })
    .join('/')
    .toLowerCase()
    .replace(/\/+$/, '');
  return path || '/';
}

export const PRODUCT_NAME = 'Vexilor';

/** The label that follows the product name in the header on this path, from every item (hidden ones too). */
export function headerSubtitle(path: string): string | null {
  return NAV_ITEMS.find((item) => item.titleInHeader && isNavItemActive(path, item.to))?.label ?? null;
}
