import { z } from 'zod';
import { getLoadedCore } from '../../core/client';
import type { CoreArgsParam, CoreResult, ReadOp, WriteOp } from '../../core/ops';
import {
  CORE_VOCABULARY,
  type BenchmarkPreset,
  type DisplaySettings,
  type FxSource,
  type HoldingsSortKey,
  type PortfolioView,
} from '../../core/vocabulary';
import { getRelataDb, relataMutate } from '../db/service';

export type { BenchmarkPreset, DisplaySettings, FxSource, HoldingsSortKey, PortfolioView };

/*
 * Typed settings kept in `app_settings`. The rules live in the core: readers fall back to the
 * default on a missing or damaged value and never rewrite it; writers validate first and fail with
 * a `CoreError` of code `validation` carrying the Polish message, writing nothing.
 */

const vocabulary = CORE_VOCABULARY.settings;
export const AUTO_LOCK_MINUTES_OPTIONS: readonly number[] = vocabulary.autoLockMinutesOptions;
export const FX_SOURCE_VALUES: readonly FxSource[] = vocabulary.fxSourceValues;
export const DEFAULT_FX_SOURCE: FxSource = vocabulary.defaultFxSource;
export const DEFAULT_BENCHMARK_TICKER: string = vocabulary.defaultBenchmarkTicker;
export const BENCHMARK_PRESETS: readonly Readonly<BenchmarkPreset>[] = vocabulary.benchmarkPresets;
export const HOLDINGS_SORT_KEYS: readonly HoldingsSortKey[] = vocabulary.holdingsSortKeys;
export const DEFAULT_PORTFOLIO_VIEW: Readonly<PortfolioView> = vocabulary.defaultPortfolioView;
export const DEFAULT_DISPLAY_SETTINGS: Readonly<DisplaySettings> = vocabulary.defaultDisplaySettings;

const read = <K extends ReadOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> =>
  getRelataDb().call(operation, ...args);
const write = async <K extends WriteOp>(operation: K, ...args: CoreArgsParam<K>): Promise<void> => {
  await relataMutate((db) => db.call(operation, ...args));
};

export const getAutoLockMinutes = (): number => read('settings.getAutoLockMinutes');
export const setAutoLockMinutes = (minutes: number): Promise<void> => write('settings.setAutoLockMinutes', { minutes });

/** Never fails: without a readable database the route is `direct`. */
export function getFxSource(): FxSource {
  try {
    return getLoadedCore().call('settings.getFxSource');
  } catch {
    return DEFAULT_FX_SOURCE;
  }
}
export const setFxSource = (value: FxSource): Promise<void> => write('settings.setFxSource', { value });

export const getBenchmarkTicker = (): string => read('settings.getBenchmarkTicker');

/** Validates, normalises (trimmed, upper case) and stores the global benchmark; answers the stored ticker. */
export const setBenchmarkTicker = (ticker: string): Promise<string> =>
  relataMutate((db) => db.call('settings.setBenchmarkTicker', { ticker }));

/** Clears the sub-portfolio's own benchmark with null; a ticker is validated and normalised first. */
export const setSubPortfolioBenchmark = (subPortfolioId: string, ticker: string | null): Promise<void> =>
  write('settings.setSubPortfolioBenchmark', { subPortfolioId, ticker, now: Date.now() });

export const getEffectiveBenchmark = (subPortfolioId?: string | null): { ticker: string; inherited: boolean } =>
  read('settings.getEffectiveBenchmark', subPortfolioId == null ? {} : { subPortfolioId });

export const listBenchmarkTickers = (): string[] => read('settings.listBenchmarkTickers');

export const isBenchmarkPreset = (ticker: string): boolean =>
  getLoadedCore().call('settings.isBenchmarkPreset', { ticker });

/** The benchmark-ticker rules for forms: parses to the normalised ticker, or fails with the core's messages in order. */
export const benchmarkTickerSchema = z.string().transform((text, ctx) => {
  const check = getLoadedCore().call('settings.checkBenchmarkTicker', { ticker: text });
  for (const message of check.messages) ctx.addIssue({ code: 'custom', message });
  return check.valid ? check.ticker : z.NEVER;
});

export const getPortfolioView = (): PortfolioView => read('settings.getPortfolioView');
export const setPortfolioView = (view: PortfolioView): Promise<void> => write('settings.setPortfolioView', { view });

export const getDisplaySettings = (): DisplaySettings => read('settings.getDisplaySettings');
export const setDisplaySettings = (settings: DisplaySettings): Promise<void> =>
  write('settings.setDisplaySettings', { settings });
