import type { OpSignature } from '../../core/ops';
import type { DecimalText, MoneyJSON } from '../money/money';

/** One dividend received, valued in PLN. */
export interface DividendPayment {
  txId: string;
  assetId: string;
  assetName: string;
  accountId: string;
  /** Empty when the account is gone. */
  accountName: string;
  /** The UTC day of the transaction. */
  date: string;
  /** Net, in the major unit of its currency. */
  amount: MoneyJSON;
  amountPln: MoneyJSON;
  /** No NBP rate of the day was known: valued at the transaction's stored rate. */
  fxApproximate: boolean;
}

export interface DividendProjectionItem {
  assetId: string;
  assetName: string;
  ticker: string;
  quantity: DecimalText;
  dps: MoneyJSON | null;
  source: 'manual' | 'history';
  paymentsCount: number;
  projectedPln: MoneyJSON | null;
  missingFx: boolean;
}

export interface DividendReport {
  payments: DividendPayment[];
  totals: {
    last12m: MoneyJSON;
    year: number;
    currentYear: MoneyJSON;
    byYear: { year: number; total: MoneyJSON }[];
  };
  projection: { totalPln: MoneyJSON; items: DividendProjectionItem[] };
  /** Rows in scope with an amount that is not a finite number, left out of everything above. */
  leftOut: number;
}

/** The dividend report and its helpers. */
export interface DividendsOps {
  'dividends.report': OpSignature<
    { subPortfolioId: string | null; today: string; localOffsetMinutes: number },
    DividendReport
  >;
  'dividends.manualDividendPerShare': OpSignature<{ value: unknown }, DecimalText | null>;
  'dividends.netAmount': OpSignature<{ quantity: number; price: number; fee?: number | null }, DecimalText>;
}
