import type { OpSignature } from '../../core/ops';
import type { DisplaySettings, FxSource, PortfolioView } from '../../core/vocabulary';

type None = Record<string, never>;

/** Typed settings; writers validate first and fail with `validation`, writing nothing. */
export interface SettingsOps {
  'settings.getAutoLockMinutes': OpSignature<None, number>;
  'settings.setAutoLockMinutes': OpSignature<{ minutes: number }, null>;
  'settings.getFxSource': OpSignature<None, FxSource>;
  'settings.setFxSource': OpSignature<{ value: FxSource }, null>;
  'settings.getBenchmarkTicker': OpSignature<None, string>;
  'settings.setBenchmarkTicker': OpSignature<{ ticker: string }, string>;
  'settings.checkBenchmarkTicker': OpSignature<{ ticker: string }, { valid: boolean; ticker: string; messages: string[] }>;
  'settings.isBenchmarkPreset': OpSignature<{ ticker: string }, boolean>;
  'settings.setSubPortfolioBenchmark': OpSignature<{ subPortfolioId: string; ticker: string | null; now: number }, null>;
  'settings.getEffectiveBenchmark': OpSignature<{ subPortfolioId?: string }, { ticker: string; inherited: boolean }>;
  'settings.listBenchmarkTickers': OpSignature<None, string[]>;
  'settings.getPortfolioView': OpSignature<None, PortfolioView>;
  'settings.setPortfolioView': OpSignature<{ view: PortfolioView }, null>;
  'settings.getDisplaySettings': OpSignature<None, DisplaySettings>;
  'settings.setDisplaySettings': OpSignature<{ settings: DisplaySettings }, null>;
  'settings.vocabulary': OpSignature<None, unknown>;
}
