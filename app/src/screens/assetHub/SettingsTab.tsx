import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { AccountRecord, AssetRecord, SubPortfolioRecord } from '../../lib/db/schema';
import { PRICEABLE_ASSET_TYPES } from '../../lib/db/schema';
import { listedId } from '../../lib/accounts/accounts';
import { saveAssetSettings, type AssetSettingsForm } from '../../lib/assetHub/assetHub';
import {
  ASSET_CLASS_LABELS,
  DIMENSION_CURRENCIES,
  MARKET_TYPE_LABELS,
  MIXED_CURRENCY,
  REGION_LABELS,
  SECTOR_THEMES,
} from '../../lib/dimensions/dimensions';
import { getMarketDataService } from '../../lib/market/marketData';
import type { InventoryEntry } from '../../lib/valuation/netWorth';
import { Button } from '../../ui/kit/Button';
import { plainTypedNumber, typedNumbersRead } from '../../lib/money/typedNumber';
import { HUB_NUMBER_RULES } from './numberRules';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { fillText } from '../../ui/texts';
import { QuickOperationForm, type QuickKind } from './QuickOperationForm';
import { TransferForm } from './TransferForm';
import { ACTIVE_TAB, firstFieldIn, focusFirstOf, hubOf } from './focus';
import { HUB } from './texts';
import { useFocusBack } from '../../ui/useFocusBack';
import { refusedField, useFieldRefusal } from '../../ui/useFieldRefusal';

export const ASSET_TYPE_SHORT_LABELS: Record<(typeof PRICEABLE_ASSET_TYPES)[number], string> = {
  STOCK: 'Akcje',
  BOND: 'Obligacje',
  ETF: 'ETF',
  CRYPTO: 'Krypto',
  COMMODITY: 'Surowce',
  REAL_ESTATE: 'Nieruchomości',
};

export interface SettingsDefaults {
  ticker: string;
  type: string;
  valuation: string;
  valuationDate: string;
  latestManualDate: string | null;
  dimensions: Record<string, string>;
  dividendPerShare: string;
  managementMode: 'GLOBAL' | 'GRANULAR';
  subPortfolioId: string;
}

export interface SettingsTabProps {
  asset: AssetRecord;
  defaults: SettingsDefaults;
  quoteCurrency: string;
  majorCurrency: string;
  today: string;
  identityEditable: boolean;
  valuationAllowed: boolean;
  builtInBond: boolean;
  accounts: readonly AccountRecord[];
  accountsLoading: boolean;
  subPortfolios: readonly SubPortfolioRecord[];
  subPortfoliosLoading: boolean;
  inventory: InventoryEntry | undefined;
  onSaved: () => void;
  onQuickSuccess: () => void;
  onTransferred: () => void;
}

const VALUATION_RULES = HUB_NUMBER_RULES.valuation;
const DPS_RULES = HUB_NUMBER_RULES.dividendPerShare;

function DimensionSelect({ id, label, labels, value, onChange, disabled }: {
  id: string;
  label: string;
  labels: Readonly<Record<string, string>>;
  value: string;
  onChange: (v: string) => void;
  disabled: boolean;
}) {
  const known = value === '' || value in labels;
  return (
    <div className="space-y-1">
      <Label htmlFor={id}>{label}</Label>
      <Select id={id} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        <option value="">{HUB.UNSET}</option>
        {Object.entries(labels).map(([code, text]) => (
          <option key={code} value={code}>
            {text}
          </option>
        ))}
        {!known && <option value={value}>{value}</option>}
      </Select>
    </div>
  );
}

/** The fields of the form by the names the core's refusals give them. */
const SETTINGS_FIELDS: Readonly<Record<string, string>> = {
  ticker: 'hub-ticker',
  type: 'hub-type',
  valuation: 'hub-valuation',
  valuationDate: 'hub-valuation-date',
};

/** Identity, valuation, classification, dividend per share, management mode and the quick operations. */
export function SettingsTab(props: SettingsTabProps) {
  const { asset, defaults, identityEditable, valuationAllowed, subPortfolios } = props;
  const [ticker, setTicker] = useState(defaults.ticker);
  const [type, setType] = useState(defaults.type);
  const [copyCatalog, setCopyCatalog] = useState(false);
  const [valuation, setValuation] = useState(defaults.valuation);
  const [valuationDate, setValuationDate] = useState(defaults.valuationDate);
  const [dims, setDims] = useState<Record<string, string>>(defaults.dimensions);
  const [dps, setDps] = useState(defaults.dividendPerShare);
  const [dpsError, setDpsError] = useState<string | null>(null);
  const [mode, setMode] = useState(defaults.managementMode);
  const [chosenSub, setSubPortfolioId] = useState(defaults.subPortfolioId);
  const subPortfolioId = listedId(chosenSub, subPortfolios, props.subPortfoliosLoading);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useFocusBack(saving);
  // Called after the hand-back above, so a refused field takes the focus from the submit button.
  const refusal = useFieldRefusal(saving, 'hub-settings-error', () => setError(null));
  const dpsRefusal = useFieldRefusal(saving, 'hub-dps-error');
  const [quick, setQuick] = useState<QuickKind | 'TRANSFER' | null>(null);
  const quickArea = useRef<HTMLDivElement>(null);
  const opened = useRef<string | null>(null);
  const openQuick = (kind: QuickKind | 'TRANSFER') => {
    opened.current = kind;
    setQuick(kind);
  };

  // The form takes the place of its button: the focus goes into the form, and back to the button
  // once the form closes.
  useEffect(() => {
    const area = quickArea.current;
    if (quick !== null) focusFirstOf(area, [firstFieldIn('form')]);
    else if (opened.current && !focusFirstOf(area, [`[data-quick="${opened.current}"]`])) focusFirstOf(hubOf(area), [ACTIVE_TAB]);
  }, [quick]);

  const typedTicker = ticker.trim().toUpperCase();
  const catalogEntry = useMemo(() => {
    if (!identityEditable || typedTicker === '' || typedTicker === asset.ticker) return null;
    try {
      return getMarketDataService()
        .searchCatalog(typedTicker)
        .find((hit) => hit.ticker.toUpperCase() === typedTicker) ?? null;
    } catch {
      return null;
    }
  }, [identityEditable, typedTicker, asset.ticker]);

  const numbersRead = typedNumbersRead([valuation, VALUATION_RULES], [dps, DPS_RULES]);
  const needsSub = mode === 'GLOBAL' && subPortfolios.length > 0 && subPortfolioId === '';
  const setDim = (key: string) => (value: string) => setDims((d) => ({ ...d, [key]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!numbersRead) return;
    setSaving(true);
    setError(null);
    setDpsError(null);
    refusal.refuse(null);
    dpsRefusal.refuse(null);
    const form: AssetSettingsForm = {
      ticker: identityEditable ? ticker : asset.ticker,
      type: identityEditable ? type : asset.type,
      valuation: valuationAllowed ? plainTypedNumber(valuation, VALUATION_RULES) : '',
      valuationDate,
      initialValuation: valuationAllowed ? defaults.valuation : '',
      initialValuationDate: defaults.valuationDate,
      dimensions: dims,
      copyFromCatalog: copyCatalog && catalogEntry !== null,
      catalogEntry: catalogEntry ? { name: catalogEntry.name, dimensions: catalogEntry.dimensions ?? {} } : null,
      dividendPerShare: plainTypedNumber(dps, DPS_RULES),
      managementMode: mode,
      subPortfolioId: subPortfolioId || null,
    };
    try {
      await saveAssetSettings(asset.id, form);
      props.onSaved();
    } catch (e) {
      const message = e instanceof Error && e.message ? e.message : HUB.SAVE_FAILED;
      const fields = (e as { fields?: Record<string, string> }).fields;
      if (fields && 'dividendPerShare' in fields) {
        setDpsError(message);
        dpsRefusal.refuse('hub-dps');
      } else {
        setError(message);
        refusal.refuse(refusedField(e, SETTINGS_FIELDS));
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="space-y-5">
      {/* The form's own checks name what is wrong, in the user's language: the browser's own check of
          the date's maximum would stop the save with a message of its own, in the browser's language. */}
      <form className="space-y-4" onSubmit={(e) => void submit(e)} noValidate data-testid="hub-settings">
        {identityEditable && (
          <div className="space-y-2">
            <div className="grid gap-3 sm:grid-cols-2">
              <div className="space-y-1">
                <Label htmlFor="hub-ticker">{HUB.TICKER}</Label>
                <Input
                  id="hub-ticker"
                  value={ticker}
                  {...refusal.marked('hub-ticker')}
                  disabled={saving}
                  onChange={(e) => {
                    setTicker(e.target.value);
                    setCopyCatalog(false);
                  }}
                />
              </div>
              <div className="space-y-1">
                <Label htmlFor="hub-type">{HUB.TYPE}</Label>
                <Select id="hub-type" value={type} {...refusal.marked('hub-type')} disabled={saving} onChange={(e) => setType(e.target.value)}>
                  {PRICEABLE_ASSET_TYPES.map((t) => (
                    <option key={t} value={t}>
                      {ASSET_TYPE_SHORT_LABELS[t]}
                    </option>
                  ))}
                </Select>
              </div>
            </div>
            <p className="text-xs text-muted-foreground">{fillText(HUB.QUOTE_CURRENCY, { currency: props.quoteCurrency })}</p>
            {catalogEntry && (
              <label className="flex items-center gap-2 text-sm">
                <input type="checkbox" checked={copyCatalog} disabled={saving} onChange={(e) => setCopyCatalog(e.target.checked)} />
                {HUB.COPY_CATALOG}
              </label>
            )}
          </div>
        )}
        <div className="space-y-1">
          <Label htmlFor="hub-valuation">
            {fillText(HUB.VALUATION, { currency: props.majorCurrency })}
            <span className="text-muted-foreground">{HUB.OPTIONAL}</span>
          </Label>
          <DecimalInput
            id="hub-valuation"
            rules={VALUATION_RULES}
            placeholder={HUB.VALUATION_PLACEHOLDER}
            value={valuation}
            {...refusal.marked('hub-valuation')}
            disabled={!valuationAllowed || saving}
            onChange={(e) => setValuation(e.target.value)}
          />
          {valuationAllowed ? (
            <div className="space-y-1">
              <Label htmlFor="hub-valuation-date">{HUB.VALUATION_DATE}</Label>
              <Input
                id="hub-valuation-date"
                type="date"
                max={props.today}
                value={valuationDate}
                {...refusal.marked('hub-valuation-date')}
                disabled={saving}
                onChange={(e) => setValuationDate(e.target.value)}
              />
              {defaults.latestManualDate && valuationDate < defaults.latestManualDate && (
                <p className="text-xs text-warning">
                  {fillText(HUB.OLDER_PRICE, { date: defaults.latestManualDate.split('-').reverse().join('.') })}
                </p>
              )}
            </div>
          ) : (
            <p className="text-xs text-muted-foreground">{HUB.AUTO_PRICE}</p>
          )}
          {error && (
            // A message about a field is read with the field, which takes the focus; any other is announced.
            <p id="hub-settings-error" className="text-sm text-destructive" role={refusal.field ? undefined : 'alert'}>
              {error}
            </p>
          )}
        </div>
        <fieldset className="space-y-2">
          <legend className="text-sm font-semibold">{HUB.ANALYTICS}</legend>
          <div className="grid gap-3 sm:grid-cols-2">
            <DimensionSelect id="hub-region" label={HUB.REGION} labels={REGION_LABELS} value={dims.region ?? ''} onChange={setDim('region')} disabled={saving} />
            <DimensionSelect id="hub-class" label={HUB.ASSET_CLASS} labels={ASSET_CLASS_LABELS} value={dims.assetClass ?? ''} onChange={setDim('assetClass')} disabled={saving} />
            <DimensionSelect id="hub-market" label={HUB.MARKET_TYPE} labels={MARKET_TYPE_LABELS} value={dims.marketType ?? ''} onChange={setDim('marketType')} disabled={saving} />
            <div className="space-y-1">
              <Label htmlFor="hub-theme">{HUB.THEME}</Label>
              <Input id="hub-theme" list="hub-themes" placeholder={HUB.UNSET} value={dims.sector ?? ''} disabled={saving} onChange={(e) => setDim('sector')(e.target.value)} />
              <datalist id="hub-themes">
                {SECTOR_THEMES.map((t) => (
                  <option key={t} value={t} />
                ))}
              </datalist>
            </div>
            <div className="space-y-1">
              <Label htmlFor="hub-exposure">{HUB.EXPOSURE}</Label>
              <Select id="hub-exposure" value={dims.currency ?? ''} disabled={saving} onChange={(e) => setDim('currency')(e.target.value)}>
                <option value="">{HUB.UNSET}</option>
                {DIMENSION_CURRENCIES.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
                {dims.currency && dims.currency !== MIXED_CURRENCY && !DIMENSION_CURRENCIES.includes(dims.currency) && (
                  <option value={dims.currency}>{dims.currency}</option>
                )}
                <option value={MIXED_CURRENCY}>{HUB.MIXED}</option>
              </Select>
            </div>
          </div>
        </fieldset>
        <div className="space-y-1">
          <Label htmlFor="hub-dps">
            {fillText(HUB.DPS, { currency: props.quoteCurrency })}
            <span className="text-muted-foreground">{HUB.OPTIONAL}</span>
          </Label>
          <DecimalInput
            id="hub-dps"
            rules={DPS_RULES}
            placeholder={HUB.DPS_PLACEHOLDER}
            value={dps}
            {...dpsRefusal.marked('hub-dps')}
            disabled={saving}
            onChange={(e) => {
              setDps(e.target.value);
              setDpsError(null);
            }}
          />
          {dpsError && (
            <p id="hub-dps-error" className="text-xs text-destructive">
              {dpsError}
            </p>
          )}
        </div>
        <div className="space-y-2">
          <div className="text-sm font-semibold">{HUB.MANAGEMENT}</div>
          <div className="flex gap-2">
            <Button type="button" size="sm" variant={mode === 'GLOBAL' ? 'default' : 'outline'} aria-pressed={mode === 'GLOBAL'} disabled={saving} onClick={() => setMode('GLOBAL')}>
              {HUB.GLOBAL}
            </Button>
            <Button type="button" size="sm" variant={mode === 'GRANULAR' ? 'default' : 'outline'} aria-pressed={mode === 'GRANULAR'} disabled={saving} onClick={() => setMode('GRANULAR')}>
              {HUB.GRANULAR}
            </Button>
          </div>
          <p className="text-xs text-muted-foreground">{mode === 'GLOBAL' ? HUB.GLOBAL_HINT : HUB.GRANULAR_HINT}</p>
          {mode === 'GLOBAL' && (
            <div className="space-y-1">
              <Label htmlFor="hub-sub">{HUB.ASSET_PORTFOLIO}</Label>
              <Select id="hub-sub" value={subPortfolioId} disabled={saving || props.subPortfoliosLoading} onChange={(e) => setSubPortfolioId(e.target.value)}>
                <option value="">{HUB.CHOOSE_SUB}</option>
                {subPortfolios.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </Select>
            </div>
          )}
        </div>
        <Button type="submit" disabled={saving || !numbersRead || needsSub}>
          {saving ? HUB.SAVING : HUB.SAVE_SETTINGS}
        </Button>
      </form>

      <div className="space-y-2 border-t pt-4" ref={quickArea}>
        <div className="text-sm font-semibold">{HUB.QUICK}</div>
        {quick === null ? (
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" data-quick="BUY" onClick={() => openQuick('BUY')}>
              {HUB.BUY}
            </Button>
            <Button size="sm" variant="outline" data-quick="SELL" onClick={() => openQuick('SELL')}>
              {HUB.SELL}
            </Button>
            <Button size="sm" variant="outline" data-quick="ADJUSTMENT" onClick={() => openQuick('ADJUSTMENT')}>
              {HUB.ADJUST}
            </Button>
            {!props.builtInBond && (
              <Button size="sm" variant="outline" data-quick="DIVIDEND" onClick={() => openQuick('DIVIDEND')}>
                {HUB.DIVIDEND}
              </Button>
            )}
            {asset.managementMode === 'GRANULAR' && (
              <Button size="sm" variant="outline" data-quick="TRANSFER" onClick={() => openQuick('TRANSFER')}>
                {HUB.TRANSFER}
              </Button>
            )}
          </div>
        ) : quick === 'TRANSFER' ? (
          <TransferForm
            asset={asset}
            subPortfolios={subPortfolios}
            onCancel={() => setQuick(null)}
            onDone={() => {
              setQuick(null);
              props.onTransferred();
            }}
          />
        ) : (
          <QuickOperationForm
            kind={quick}
            asset={asset}
            quoteCurrency={props.quoteCurrency}
            accounts={props.accounts}
            accountsLoading={props.accountsLoading}
            subPortfolios={subPortfolios}
            inventory={props.inventory}
            onCancel={() => setQuick(null)}
            onSuccess={() => {
              setQuick(null);
              props.onQuickSuccess();
            }}
          />
        )}
      </div>
    </div>
  );
}
