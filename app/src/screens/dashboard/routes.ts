/** Addresses of the portfolio pages that several screens link to. */
export const ADD_ASSET_URL = '/portfolio?dodaj=aktywa';
export const STRUCTURE_URL = '/portfolio?widok=struktura';
export const PORTFOLIO_CASH_URL = '/portfolio#gotowka';
export const CASH_LEDGER_PATH = '/portfolio/gotowka';

export function cashLedgerUrl(accountId?: string): string {
  return accountId ? `${CASH_LEDGER_PATH}?account=${encodeURIComponent(accountId)}` : CASH_LEDGER_PATH;
}
