import { useCallback, useMemo, useState } from 'react';
import type { AssetRecord, TransactionRecord } from '../../lib/db/schema';
import { PRICEABLE_ASSET_TYPES, assets as assetsTable, getRelataDb, todayLocal } from '../../lib/db';
import { useDbVersion } from '../../lib/db/changes';
import { useAccounts, useSubPortfolios } from '../../lib/accounts/hooks';
import { loadAssetHistory, manualValuationAllowed } from '../../lib/assetHub/assetHub';
import { DIMENSION_KEYS, parseDimensionValue } from '../../lib/dimensions/dimensions';
import { majorCurrencyOf } from '../../lib/money/money';
import { numberAsTyped } from '../../lib/money/typedNumber';
import { hasBuiltInBondData, isTreasuryBondTicker } from '../../lib/prices/priceRouting';
import { latestManualPrices, type NetWorthBreakdown } from '../../lib/valuation/netWorth';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/kit/Dialog';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/kit/Tabs';
import { HistoryTab } from './HistoryTab';
import { InventoryTab } from './InventoryTab';
import { SettingsTab, type SettingsDefaults } from './SettingsTab';
import { HUB } from './texts';

export interface AssetHubDialogProps {
  assetId: string;
  breakdown: NetWorthBreakdown | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSuccess: () => void;
  /** The close-focus handler of the list that opened the dialog, for when the dialog took its row away. */
  onCloseAutoFocus?: (event: Event) => void;
}

/** Everything about one asset: its settings and quick operations, its history and its holdings. */
export function AssetHubDialog({ assetId, breakdown, open, onOpenChange, onSuccess, onCloseAutoFocus }: AssetHubDialogProps) {
  const { accounts, loading: accountsLoading } = useAccounts();
  const { subPortfolios, loading: subLoading } = useSubPortfolios();
  const [tab, setTab] = useState('settings');
  const [history, setHistory] = useState<TransactionRecord[] | null>(null);
  // Read from the core again only when the data changes, not on every render (a tab, a typed letter).
  const version = useDbVersion();
  // The dialog is mounted for each opening, so every field starts from its default. The record is read
  // again on every change of the data: one changed meanwhile (in another window, by a restore) is the
  // one shown, and every field returns to its default as at an opening, rather than offering the old
  // management mode or identity and saving them over the new. A record gone meanwhile stays as it was
  // read: the operations then say that it is gone.
  const stored = useMemo(
    () => getRelataDb().first(assetsTable, { id: assetId }) as AssetRecord | undefined,
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `version` marks a change of the data
    [assetId, version],
  );
  const [held, setHeld] = useState(stored);
  if (stored && stored !== held && JSON.stringify(stored) !== JSON.stringify(held)) setHeld(stored);
  const asset = held;
  // Metadata written by hand or by another program may hold anything: only a text is a code.
  const storedCurrency: unknown = asset?.metadata?.currency;
  const quoteCurrency = typeof storedCurrency === 'string' && storedCurrency ? storedCurrency : 'PLN';
  const majorCurrency = majorCurrencyOf(quoteCurrency) ?? quoteCurrency;
  const isManual = asset?.metadata?.isManual === true;
  const valuationAllowed = asset ? manualValuationAllowed(asset.id) : false;
  const identityEditable =
    !!asset && !isManual && !isTreasuryBondTicker(asset.ticker) && (PRICEABLE_ASSET_TYPES as readonly string[]).includes(asset.type);
  const builtInBond = !!asset && !isManual && hasBuiltInBondData(asset.ticker);
  const manual = useMemo(
    () => (asset ? latestManualPrices([asset.ticker])[asset.ticker] : undefined),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `version` marks a change of the data
    [asset, version],
  );
  const today = todayLocal();

  const defaults: SettingsDefaults | null = useMemo(() => {
    if (!asset) return null;
    const stored = (asset.metadata?.dimensions ?? {}) as Record<string, unknown>;
    const dimensions: Record<string, string> = {};
    for (const key of DIMENSION_KEYS) {
      // Metadata written by hand or by another program may hold anything: only a text is a value.
      const text = stored[key];
      if (typeof text !== 'string' || !text) continue;
      dimensions[key] = key === 'sector' ? (parseDimensionValue(key, text) ?? text) : (parseDimensionValue(key, text) ?? text);
    }
    return {
      ticker: asset.ticker,
      type: asset.type,
      valuation: valuationAllowed && manual ? numberAsTyped(manual.close.amount) : '',
      valuationDate: today,
      latestManualDate: manual?.date ?? null,
      dimensions,
      dividendPerShare: typeof asset.metadata?.dividendPerShare === 'string' ? asset.metadata.dividendPerShare : '',
      managementMode: asset.managementMode === 'GRANULAR' ? 'GRANULAR' : 'GLOBAL',
      subPortfolioId: asset.subPortfolioId ?? '',
    };
    // Taken once per opening, and again when the record or its valuation rule changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asset, valuationAllowed]);
  // New defaults are a new opening: the tabs' forms start again from them, on the settings tab.
  const [opening, setOpening] = useState({ defaults, count: 0 });
  if (opening.defaults !== defaults) {
    setOpening({ defaults, count: opening.count + 1 });
    setTab('settings');
  }

  const reloadHistory = useCallback(() => {
    try {
      setHistory(loadAssetHistory(assetId));
    } catch (e) {
      console.warn('History load failed:', e);
    }
  }, [assetId]);

  const chooseTab = (next: string) => {
    setTab(next);
    if (next === 'history') reloadHistory();
  };

  if (!asset || !defaults) return null;
  const inventory = breakdown?.inventory[asset.id];

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-2xl" data-testid="asset-hub" onCloseAutoFocus={onCloseAutoFocus}>
        {/* A long name without spaces wraps anywhere rather than widen the dialog past a phone's width;
            it keeps clear of the close button. */}
        <DialogHeader className="min-w-0 pr-8">
          <DialogTitle className="leading-snug [overflow-wrap:anywhere]">
            {asset.ticker} · {asset.name}
          </DialogTitle>
          <DialogDescription className="sr-only">{asset.name}</DialogDescription>
        </DialogHeader>
        {/* min-w-0: the dialog's grid would otherwise widen to the history table instead of fitting a phone. */}
        <Tabs value={tab} onValueChange={chooseTab} className="min-w-0">
          <TabsList>
            <TabsTrigger value="settings">{HUB.TAB_SETTINGS}</TabsTrigger>
            <TabsTrigger value="history">{HUB.TAB_HISTORY}</TabsTrigger>
            <TabsTrigger value="inventory">{HUB.TAB_INVENTORY}</TabsTrigger>
          </TabsList>
          <TabsContent value="settings" className="pt-3">
            <SettingsTab
              key={opening.count}
              asset={asset}
              defaults={defaults}
              quoteCurrency={quoteCurrency}
              majorCurrency={majorCurrency}
              today={today}
              identityEditable={identityEditable}
              valuationAllowed={valuationAllowed}
              builtInBond={builtInBond}
              accounts={accounts}
              accountsLoading={accountsLoading}
              subPortfolios={subPortfolios}
              subPortfoliosLoading={subLoading}
              inventory={inventory}
              onSaved={() => {
                onOpenChange(false);
                onSuccess();
              }}
              onQuickSuccess={() => {
                if (tab === 'history') reloadHistory();
                onSuccess();
              }}
              onTransferred={reloadHistory}
            />
          </TabsContent>
          <TabsContent value="history" className="pt-3">
            <HistoryTab
              key={opening.count}
              asset={asset}
              transactions={history}
              accounts={accounts}
              subPortfolios={subPortfolios}
              subPortfoliosLoading={subLoading}
              manualPrice={manual ? Number(manual.close.amount) : null}
              quoteCurrency={quoteCurrency}
              reload={reloadHistory}
            />
          </TabsContent>
          <TabsContent value="inventory" className="pt-3">
            <InventoryTab key={opening.count} assetId={asset.id} entry={inventory} accounts={accounts} />
          </TabsContent>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
