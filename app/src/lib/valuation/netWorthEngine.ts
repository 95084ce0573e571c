import { getLoadedCore } from '../../core/client';
import type { MoneyJson, NetWorthBreakdown } from './netWorth';

export interface StoredRate {
  /** PLN (the base) for one unit of the currency. */
  rate: number;
  /** When the rate was stored, in ms. */
  timestamp: number;
}

/**
 * The page's side of a net-worth hook: the exchange rates it loaded for its last computation, for
 * conversions on screens, and the allocation figures of a breakdown. The whole valuation is one core
 * call; the allocations come computed with the breakdown.
 */
export class NetWorthEngine {
  readonly baseCurrency: string;
  readonly #rates = new Map<string, StoredRate>();

  constructor(baseCurrency = 'PLN') {
    this.baseCurrency = baseCurrency;
  }

  clearRates(): void {
    this.#rates.clear();
  }

  /** A rate that is not a finite number above zero (a damaged cache row) converts nothing, as in the core. */
  setExchangeRate(currency: string, rate: number, timestamp: number): void {
    if (Number.isFinite(rate) && rate > 0) this.#rates.set(currency, { rate, timestamp });
    else this.#rates.delete(currency);
  }

  getExchangeRate(currency: string): StoredRate | null {
    if (currency === this.baseCurrency) return { rate: 1, timestamp: Number.POSITIVE_INFINITY };
    return this.#rates.get(currency) ?? null;
  }

  /** The amount in the base currency at the stored rate, or null without one. */
  convertToBase(money: MoneyJson): MoneyJson | null {
    const stored = this.getExchangeRate(money.currency);
    if (!stored) return null;
    return getLoadedCore().call('money.convertTo', { money, targetCurrency: this.baseCurrency, rate: stored.rate });
  }

  calculateAssetAllocation(breakdown: NetWorthBreakdown): Record<string, MoneyJson> {
    return breakdown.assetAllocation;
  }

  calculateCurrencyAllocation(breakdown: NetWorthBreakdown): Record<string, MoneyJson> {
    return breakdown.currencyAllocation;
  }

  calculateDebtToAssetRatio(breakdown: NetWorthBreakdown): number {
    return Number(breakdown.debtToAssetRatio);
  }

  calculateNetWorthGrowth(breakdown: NetWorthBreakdown): NetWorthBreakdown['netWorthGrowth'] {
    return breakdown.netWorthGrowth;
  }
}
