export const DOCUMENT_HOST: string;
export const FILE_HOST: string;
export const KEY: string;
export const GIDS: { ceny: string; katalog: string; historia_mies: string; historia_rok: string };
export const DEFAULT_PRICES: string[][];
export const PRICES_VARIANTS: Record<'normal' | 'loading' | 'error' | 'rows501', () => string>;
export function tab(role: string, header: string[], rows: string[][], version?: number): string;
export function indexTab(roles?: Record<string, string>): string;
export function pricesTab(rows: string[][]): string;
export function catalogTab(rows: string[][]): string;
export function historyTab(role: string, rows: string[][]): string;

export interface FakeQuote {
  date: string;
  /** A number, or a text such as "N/A" as some services answer for a day without a close. */
  close: number | string;
  currency: string;
}

export interface FakeSheets {
  origin: string;
  documentHost: string;
  fileHost: string;
  key: string;
  mode: 'normal' | 'error' | 'hang' | 'flood';
  /** A variant of the prices tab, or its whole text. */
  prices: keyof typeof PRICES_VARIANTS | (string & {});
  delayMs: number;
  apiKey: string | null;
  /** Path and query with the headers of every request but preflights, in order of arrival. */
  requests: { path: string; headers: Record<string, string | string[] | undefined> }[];
  inFlight: number;
  maxInFlight: number;
  quotes: Map<string, FakeQuote[]>;
  /** gid ('' for the first tab) → text; the prices tab comes from `prices`. */
  tabs: Map<string, string>;
  /** The page's fetch for this fake: https addresses of its two hosts reach it, redirects followed. */
  fetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  close(): Promise<void>;
}

export function startFakeSheets(): Promise<FakeSheets>;
