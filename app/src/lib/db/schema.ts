/** Value lists of the enumerated columns, and the table objects through which records are read and written. */

export const ASSET_TYPE_VALUES = ['STOCK', 'BOND', 'ETF', 'CRYPTO', 'COMMODITY', 'REAL_ESTATE', 'LIABILITY', 'CASH'] as const;
export const PRICEABLE_ASSET_TYPES = ['STOCK', 'BOND', 'ETF', 'CRYPTO', 'COMMODITY', 'REAL_ESTATE'] as const;
export const MANAGEMENT_MODE_VALUES = ['GLOBAL', 'GRANULAR'] as const;
export const TRANSACTION_TYPE_VALUES = [
  'BUY',
  'SELL',
  'DEPOSIT',
  'WITHDRAWAL',
  'DIVIDEND',
  'INTEREST',
  'PRICE_ADJUSTMENT',
] as const;
export const PRICE_HISTORY_SOURCES = ['sync', 'sheet', 'import', 'forward', 'manual'] as const;
export const RETIREMENT_LIMIT_KINDS = ['IKE', 'IKZE', 'IKZE_BUSINESS'] as const;
export const PRICE_SOURCE_KINDS = ['json', 'csv', 'sheet'] as const;
export const PRICE_STATUS_KINDS = ['ok', 'not-in-sheet', 'inactive-row', 'sheet-loading', 'unreadable', 'source-error'] as const;
export const ACCOUNT_TYPES = ['IKE', 'IKZE', 'OKI', 'REGULAR', 'CASH', 'LIABILITY'] as const;

export type AssetType = (typeof ASSET_TYPE_VALUES)[number];
export type ManagementMode = (typeof MANAGEMENT_MODE_VALUES)[number];
export type TransactionType = (typeof TRANSACTION_TYPE_VALUES)[number];
export type PriceHistorySource = (typeof PRICE_HISTORY_SOURCES)[number];
export type RetirementLimitKind = (typeof RETIREMENT_LIMIT_KINDS)[number];
export type PriceSourceKind = (typeof PRICE_SOURCE_KINDS)[number];
export type PriceStatusKind = (typeof PRICE_STATUS_KINDS)[number];
export type AccountType = (typeof ACCOUNT_TYPES)[number];

export interface AccountRecord {
  id: string;
  name: string;
  institution: string;
  type: AccountType;
  currency: string;
  subPortfolioId: string | null;
  ikzeBusiness: number;
  okiLimit: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface SubPortfolioRecord {
  id: string;
  name: string;
  color: string | null;
  description: string | null;
  benchmarkTicker: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface AssetRecord {
  id: string;
  ticker: string;
  name: string;
  type: AssetType;
  subPortfolioId: string | null;
  managementMode: ManagementMode;
  metadata: Record<string, unknown> | null;
  createdAt: number;
  updatedAt: number;
}

export interface TransactionRecord {
  id: string;
  assetId: string;
  accountId: string;
  type: TransactionType;
  date: number;
  quantity: number;
  price: number;
  currency: string;
  fxRate: number;
  fee: number;
  notes: string | null;
  subPortfolioId: string | null;
  fundedTxId: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface MarketCacheRecord {
  ticker: string;
  price: number;
  currency: string;
  timestamp: number;
  asOfDate: string | null;
  source: string | null;
}

export interface NetworkLogRecord {
  id: string;
  timestamp: number;
  url: string;
  method: string;
  purpose: string;
  statusCode: number | null;
  responseTime: number | null;
  error: string | null;
  hasSecret: number;
}

export interface AppSettingRecord {
  key: string;
  value: string;
}

export interface PriceHistoryRecord {
  ticker: string;
  date: string;
  close: number;
  currency: string;
  source: PriceHistorySource;
  low: number | null;
  high: number | null;
}

export interface FxHistoryRecord {
  currency: string;
  date: string;
  mid: number;
}

export interface HistorySyncRecord {
  seriesKey: string;
  coveredFrom: string | null;
  coveredTo: string | null;
  lastAttemptAt: number | null;
  lastError: string | null;
}

export interface RebalancingStrategyRecord {
  id: string;
  name: string;
  isActive: number;
  createdAt: number;
  updatedAt: number;
}

export interface RebalancingTargetRecord {
  strategyId: string;
  ticker: string;
  targetPct: string;
  displayOrder: number;
  createdAt: number;
  updatedAt: number;
}

export interface RebalancingAvailabilityRecord {
  accountId: string;
  ticker: string;
}

export interface RetirementLimitRecord {
  kind: RetirementLimitKind;
  amount: string;
  year: number;
  updatedAt: number;
}

export interface PriceSourceRecord {
  id: string;
  name: string;
  kind: PriceSourceKind;
  urlTemplate: string;
  apiKey: string | null;
  headers: Record<string, string> | null;
  mapping: Record<string, unknown>;
  assetTypes: AssetType[];
  tickerMap: Record<string, string>;
  minRefreshMinutes: number;
  position: number;
  lastAttemptAt: number | null;
  lastError: string | null;
  activeRows: number | null;
  historyReadAt: number | null;
  lastSuccessAt: number | null;
  createdAt: number;
  updatedAt: number;
}

export interface InstrumentCatalogRecord {
  sourceId: string;
  ticker: string;
  googleTicker: string | null;
  isin: string | null;
  name: string;
  type: AssetType | null;
  listingCurrency: string | null;
  dimensions: Record<string, unknown>;
  refreshedAt: number;
}

export interface PriceStatusRecord {
  sourceId: string;
  ticker: string;
  status: PriceStatusKind;
  detail: string | null;
  checkedAt: number;
}

/** A table as the page addresses it; `R` is its record type. */
export interface TableObject<R> {
  readonly name: string;
  /** Type marker only. */
  readonly _record?: R;
}

const table = <R>(name: string): TableObject<R> => Object.freeze({ name });

export const accounts = table<AccountRecord>('accounts');
export const subPortfolios = table<SubPortfolioRecord>('subPortfolios');
export const assets = table<AssetRecord>('assets');
export const transactions = table<TransactionRecord>('transactions');
export const marketCache = table<MarketCacheRecord>('marketCache');
export const networkLogs = table<NetworkLogRecord>('networkLogs');
export const appSettings = table<AppSettingRecord>('appSettings');
export const priceHistory = table<PriceHistoryRecord>('priceHistory');
export const fxHistory = table<FxHistoryRecord>('fxHistory');
export const historySync = table<HistorySyncRecord>('historySync');
export const rebalancingStrategies = table<RebalancingStrategyRecord>('rebalancingStrategies');
export const rebalancingTargets = table<RebalancingTargetRecord>('rebalancingTargets');
export const rebalancingAvailability = table<RebalancingAvailabilityRecord>('rebalancingAvailability');
export const retirementLimits = table<RetirementLimitRecord>('retirementLimits');
export const priceSources = table<PriceSourceRecord>('priceSources');
export const instrumentCatalog = table<InstrumentCatalogRecord>('instrumentCatalog');
export const priceStatus = table<PriceStatusRecord>('priceStatus');

/** The schema namespace: every table object and value list. */
export const dbSchema = {
  accounts,
  subPortfolios,
  assets,
  transactions,
  marketCache,
  networkLogs,
  appSettings,
  priceHistory,
  fxHistory,
  historySync,
  rebalancingStrategies,
  rebalancingTargets,
  rebalancingAvailability,
  retirementLimits,
  priceSources,
  instrumentCatalog,
  priceStatus,
  ASSET_TYPE_VALUES,
  PRICEABLE_ASSET_TYPES,
  MANAGEMENT_MODE_VALUES,
  TRANSACTION_TYPE_VALUES,
  PRICE_HISTORY_SOURCES,
  RETIREMENT_LIMIT_KINDS,
  PRICE_SOURCE_KINDS,
  PRICE_STATUS_KINDS,
} as const;
