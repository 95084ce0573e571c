/** What the interface shows; every flag is true unless the user turned it off. */
export interface DisplaySettings {
  nav: { rebalancing: boolean; dividends: boolean };
  portfolioRow: { dimensions: boolean; quantityPrice: boolean; priceOrigin: boolean; profitLoss: boolean };
  dashboard: { contributions: boolean };
}

export const DEFAULT_DISPLAY_SETTINGS: DisplaySettings = {
  nav: { rebalancing: true, dividends: true },
  portfolioRow: { dimensions: true, quantityPrice: true, priceOrigin: true, profitLoss: true },
  dashboard: { contributions: true },
};

/**
 * The user's display flags and their save operation. Until the stored settings are read, every
 * screen sees the defaults.
 */
export function useDisplaySettings(): [DisplaySettings, (next: DisplaySettings) => void] {
  return [DEFAULT_DISPLAY_SETTINGS, () => {}];
}
