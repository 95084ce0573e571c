import { useCallback, useEffect, useState } from 'react';
import { getDatabaseReadyPromise, isDatabaseInitialized } from '../../lib/db';
import { onDbUpdated } from '../../lib/db/changes';
import {
  DEFAULT_DISPLAY_SETTINGS as STORED_DEFAULTS,
  getDisplaySettings,
  setDisplaySettings,
  type DisplaySettings,
} from '../../lib/settings/settings';

export type { DisplaySettings };

/** Every flag on; the screens see these until the stored settings have been read. */
export const DEFAULT_DISPLAY_SETTINGS: DisplaySettings = {
  nav: { rebalancing: true, dividends: true },
  portfolioRow: { dimensions: true, quantityPrice: true, priceOrigin: true, profitLoss: true },
  dashboard: { contributions: true },
};

function readSettings(): DisplaySettings {
  try {
    return getDisplaySettings();
  } catch (error) {
    console.error('Failed to read the display settings:', error);
    return structuredClone(STORED_DEFAULTS ?? DEFAULT_DISPLAY_SETTINGS);
  }
}

/**
 * The user's display flags and their save operation, kept current across windows: re-read after
 * every change announcement of this window or another, replacing the state only when it differs.
 */
export function useDisplaySettings(): [DisplaySettings, (next: DisplaySettings) => void] {
  const [settings, setSettings] = useState<DisplaySettings>(() =>
    isDatabaseInitialized() ? readSettings() : DEFAULT_DISPLAY_SETTINGS,
  );

  useEffect(() => {
    let live = true;
    const reread = () => {
      if (!live || !isDatabaseInitialized()) return;
      const next = readSettings();
      setSettings((current) => (JSON.stringify(current) === JSON.stringify(next) ? current : next));
    };
    getDatabaseReadyPromise().then(reread, () => {});
    const stopListening = onDbUpdated(reread);
    return () => {
      live = false;
      stopListening();
    };
  }, []);

  const save = useCallback((next: DisplaySettings) => {
    setSettings(next);
    setDisplaySettings(next).catch((error: unknown) => console.error('Failed to save the display settings:', error));
  }, []);

  return [settings, save];
}
