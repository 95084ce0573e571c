import vocabulary from 'virtual:core-vocabulary';
import type { AssetType } from '../lib/db/schema';

/** The constant tables of the core, captured from the same core at build time (see vite-core-vocabulary.ts). */

export type HoldingsSortKey =
  | 'value-desc'
  | 'value-asc'
  | 'pnl-desc'
  | 'pnl-asc'
  | 'pnlpct-desc'
  | 'pnlpct-asc'
  | 'name'
  | 'type';
export type FxSource = 'direct' | 'proxy';
export type SheetRole = 'spis' | 'ceny' | 'katalog' | 'historia_mies' | 'historia_rok';

export interface PortfolioView {
  sort: HoldingsSortKey;
  types: AssetType[];
  warningsOnly: boolean;
  filtersOpen?: boolean;
}

export interface DisplaySettings {
  nav: { rebalancing: boolean; dividends: boolean };
  portfolioRow: { dimensions: boolean; quantityPrice: boolean; priceOrigin: boolean; profitLoss: boolean };
  dashboard: { contributions: boolean };
}

export interface BenchmarkPreset {
  ticker: string;
  label: string;
  description: string;
}

export type DimensionKey = 'region' | 'assetClass' | 'marketType' | 'sector' | 'currency';

export interface NetworkDestination {
  id: 'app-host' | 'nbp' | 'own-source' | 'author-form';
  recipient: string;
  hosts: string[];
  sends: string;
  when: string;
}

export interface CoreVocabulary {
  settings: {
    autoLockMinutesOptions: number[];
    defaultAutoLockMinutes: number;
    fxSourceValues: FxSource[];
    defaultFxSource: FxSource;
    defaultBenchmarkTicker: string;
    benchmarkPresets: BenchmarkPreset[];
    holdingsSortKeys: HoldingsSortKey[];
    defaultPortfolioView: PortfolioView;
    defaultDisplaySettings: DisplaySettings;
  };
  minorUnitCurrencies: Record<string, string>;
  dimensions: {
    dimensionKeys: DimensionKey[];
    regionLabels: Record<string, string>;
    assetClassLabels: Record<string, string>;
    marketTypeLabels: Record<string, string>;
    dimensionAliases: { dimension: DimensionKey; alias: string; code: string }[];
    sectorThemes: string[];
    dimensionCurrencies: string[];
    mixedCurrency: string;
    mixedCurrencyLabel: string;
  };
  network: {
    purposeLabels: Record<string, string>;
    maskedKeyNote: string;
    networkLogMaxRows: number;
    networkLogRetentionMs: number;
    networkLogBufferMax: number;
    networkDestinations: NetworkDestination[];
    allowedSourceHosts: string[];
  };
  nbp: {
    apiTimeoutMs: number;
    maxLookBackDays: number;
    cacheDurationMs: number;
    maxRangeDays: number;
    quoteLookbackDays: number;
  };
  prices: {
    priceSourcePriority: Record<string, number>;
    priceHistoryBatch: number;
    ownSourceTimeoutMs: number;
    maxTickersPerCall: number;
    sheetSourceBackoffMs: number;
    tickerSourceBackoffMs: number;
    sourceStaleMs: number;
    treasuryBondNames: Record<string, string>;
  };
  bonds: {
    builtInBondTypes: string[];
    settingKeys: string[];
    recheckMs: number;
    minIntervalMs: number;
    timeoutMs: number;
    maxFileBytes: number;
    faceValue: number;
  };
  transactionsCsv: {
    maxFileBytes: number;
    maxLines: number;
    fileTooLarge: string;
  };
  sheet: {
    roles: SheetRole[];
    version: number;
    headers: {
      index: Record<string, string>;
      prices: Record<string, string>;
      catalog: Record<string, string>;
      history: Record<string, string>;
    };
    fetchTimeoutMs: number;
    searchLimit: number;
  };
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

// Frozen, so a screen cannot change a default that every other reader shares.
export const CORE_VOCABULARY: Readonly<CoreVocabulary> = deepFreeze(vocabulary as CoreVocabulary);
