import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import type { z } from 'zod';
import { isDemoMode } from '../../boot/environment';
import { useAccounts, useSubPortfolios } from '../../lib/accounts/hooks';
import {
  initializeDatabase,
  isDatabaseInitialized,
  parseIsoDate,
  PRICEABLE_ASSET_TYPES,
  todayLocal,
  type ManagementMode,
} from '../../lib/db';
import { getMarketDataService, type SearchHit } from '../../lib/market/marketData';
import { PRICE_RULES, QUANTITY_RULES, readTypedNumber, typedNumbersRead } from '../../lib/money/typedNumber';
import { PurchasePriceError } from '../../lib/quickadd/purchasePrice';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { Combobox, type ComboboxOption } from '../../ui/kit/Combobox';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/kit/Tabs';
import { ASSET_TYPE_LABELS, UI_TEXTS, fillText } from '../../ui/texts';
import { FundingControl } from './FundingControl';
import {
  instrumentCurrency,
  InstrumentNotFoundError,
  isPositiveValue,
  managementModeOf,
  MANUAL_VALUE_NOT_POSITIVE,
  saveManualEntry,
  saveMarketPurchase,
  type QuickAddOutcome,
} from './quickAdd';
import {
  ASSET_TYPE_SHORT_LABELS,
  LISTING_CURRENCIES,
  MANUAL_ENTRY_CURRENCIES,
  MANUAL_ENTRY_TYPES,
  firstIssue,
  manualTickerSchema,
  quickAddSchema,
  type ManualEntryType,
} from './schemas';
import { useFocusBack } from '../../ui/useFocusBack';
import { useFieldRefusal } from '../../ui/useFieldRefusal';

const TEXTS = UI_TEXTS.PL.QUICK_ADD;

// A field that holds no number is named in the words of the form's own check of it.
const PURCHASE_PRICE_RULES = { ...PRICE_RULES, notANumber: 'Podaj cenę jako liczbę dodatnią (np. 150.25)' };
const MANUAL_VALUE_RULES = {
  ...PRICE_RULES,
  notANumber: 'Podaj kwotę jako liczbę dodatnią (np. 120000). Zobowiązania są odejmowane automatycznie.',
};
const ERRORS = UI_TEXTS.PL.ERRORS;

export const QUICK_ADD_SEARCH_DELAY_MS = 300;

const MANUAL_TYPE_LABELS: Readonly<Record<ManualEntryType, string>> = {
  REAL_ESTATE: TEXTS.ASSET_TYPE_REAL_ESTATE,
  COMMODITY: TEXTS.ASSET_TYPE_COMMODITY,
  CASH: TEXTS.ASSET_TYPE_CASH,
  LIABILITY: TEXTS.ASSET_TYPE_LIABILITY,
};

export interface QuickAddFormProps {
  /** Called with the success message once the form has been reset. */
  onSuccess?: (message: string) => void;
  /** Called with every message the form shows. */
  onError?: (message: string) => void;
  /** The sub-portfolio preselected (and followed while it changes). */
  defaultSubPortfolioId?: string;
  /** Classes of the form's card (a dialog drops its frame). */
  className?: string;
}

type Mode = 'MARKET' | 'MANUAL';
interface ManualTicker {
  type: string;
  currency: string;
}

/** The one form through which the user records a new holding: a quoted instrument or a manual entry. */
export function QuickAddForm({ onSuccess, onError, defaultSubPortfolioId, className }: QuickAddFormProps) {
  const id = useId();
  const { accounts } = useAccounts();
  const { subPortfolios } = useSubPortfolios();

  const [mode, setMode] = useState<Mode>('MARKET');
  const [accountId, setAccountId] = useState('');
  const [subPortfolioId, setSubPortfolioId] = useState(defaultSubPortfolioId ?? '');
  const [followedDefault, setFollowedDefault] = useState(defaultSubPortfolioId);
  if (followedDefault !== defaultSubPortfolioId) {
    setFollowedDefault(defaultSubPortfolioId);
    setSubPortfolioId(defaultSubPortfolioId ?? '');
  }
  const [ticker, setTicker] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [purchaseDate, setPurchaseDate] = useState(() => todayLocal());
  const [price, setPrice] = useState('');
  const [searchResults, setSearchResults] = useState<SearchHit[]>([]);
  const [searchedText, setSearchedText] = useState('');
  const [searching, setSearching] = useState(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [manualTicker, setManualTicker] = useState<ManualTicker | null>(null);
  const [copyClassification, setCopyClassification] = useState(true);
  const [name, setName] = useState('');
  const [assetType, setAssetType] = useState('');
  const [manualPrice, setManualPrice] = useState('');
  const [manualCurrency, setManualCurrency] = useState('PLN');
  const [external, setExternal] = useState(true);
  const [shortfall, setShortfall] = useState<MoneyJson | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);
  // The control that sent the form gets the focus back once the submit has ended (it was disabled
  // meanwhile), unless the submit asked for a field: the price, or the field a check refused.
  useFocusBack(submitting);
  // A saved entry empties the form, which leaves the button that sent it disabled: the focus it
  // cannot take back goes to the first field of the next entry rather than to the page's body.
  const startOver = useRef<'MARKET' | 'MANUAL' | null>(null);
  useEffect(() => {
    if (submitting || startOver.current === null) return;
    const field = startOver.current === 'MARKET' ? 'ticker' : 'name';
    startOver.current = null;
    // The browser drops the focus of a disabled control only on its next update: it may still be there.
    const active = document.activeElement;
    const lost = active === null || active === document.body || active.matches(':disabled');
    if (lost) document.getElementById(`${id}-${field}`)?.focus();
  }, [submitting, id]);
  const refusal = useFieldRefusal(submitting, `${id}-error`, () => setError(null));
  const marked = (field: string) => refusal.marked(`${id}-${field}`);

  // The account named "Ogólne" once the accounts are read, else the first, unless one is chosen. A
  // chosen account deleted meanwhile (in another window) is no choice: the select could not show it.
  const preferredAccount = accounts.find((a) => a.name === 'Ogólne') ?? accounts[0];
  if (preferredAccount && !accounts.some((a) => a.id === accountId)) setAccountId(preferredAccount.id);

  useEffect(
    () => () => {
      if (searchTimer.current) clearTimeout(searchTimer.current);
    },
    [],
  );

  // A sub-portfolio deleted meanwhile (in another window) drops out of the list: the select then shows
  // none chosen, and none is what the form writes.
  const chosenSub = subPortfolios.some((s) => s.id === subPortfolioId) ? subPortfolioId : '';

  const dbOpen = isDatabaseInitialized();
  const upper = ticker.trim().toUpperCase();
  const managementMode: ManagementMode | 'NEW' | null =
    mode === 'MARKET' && ticker !== '' ? (dbOpen ? managementModeOf(ticker.toUpperCase()) : 'NEW') : null;
  const resultsCurrent = searchedText === ticker;
  const hitFor = (text: string, hits: SearchHit[] = searchResults) =>
    hits.find((h) => h.ticker.toUpperCase() === text.trim().toUpperCase()) ?? null;
  const hit = hitFor(ticker);
  const offerManualTicker =
    mode === 'MARKET' &&
    managementMode === 'NEW' &&
    ticker !== '' &&
    !searching &&
    resultsCurrent &&
    !hit &&
    (searchResults.length === 0 || (!/\s/.test(ticker.trim()) && ticker.trim().length <= 6));
  const manualTickerOpen = offerManualTicker && manualTicker !== null;
  const knownCurrency =
    (mode === 'MARKET' && dbOpen && ticker !== '' ? instrumentCurrency(ticker.toUpperCase(), hit) : null) ??
    (manualTickerOpen && manualTicker.currency ? manualTicker.currency : null);
  const catalogDimensions = managementMode === 'NEW' && hit?.source === 'catalog' && hit.dimensions ? hit.dimensions : null;

  const clearShortfall = () => setShortfall(null);
  const change =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      clearShortfall();
    };

  const runSearch = (text: string): SearchHit[] => {
    if (text === '') {
      setSearchResults([]);
      setSearchedText('');
      return [];
    }
    setSearching(true);
    let hits: SearchHit[] = [];
    try {
      hits = getMarketDataService().search(text);
      if (isDemoMode()) hits = hits.filter((h) => h.source !== 'external');
    } catch (failure) {
      console.error('Search error:', failure);
      hits = [];
    }
    setSearchResults(hits);
    setSearchedText(text);
    setSearching(false);
    return hits;
  };

  /**
   * The hits of the text now in the field. A ticker typed and sent at once (Enter within the search's
   * wait) is searched now rather than judged by the hits of an earlier text.
   */
  const currentHits = (): SearchHit[] => {
    if (searchedText === ticker) return searchResults;
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    return runSearch(ticker);
  };

  const onTickerChange = (text: string) => {
    setTicker(text);
    clearShortfall();
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (text === '') {
      runSearch('');
      return;
    }
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      runSearch(text);
    }, QUICK_ADD_SEARCH_DELAY_MS);
  };

  const show = (message: string, field: string | null = null) => {
    setError(message);
    refusal.refuse(field);
    onError?.(message);
  };
  /** The field of the first issue of a refused check, by the issue's path: `fields` maps path to field. */
  const fieldOfIssue = (issues: z.ZodError, fields: Record<string, string>) => {
    const key = issues.issues[0]?.path[0];
    return typeof key === 'string' && fields[key] ? `${id}-${fields[key]}` : null;
  };

  const reset = () => {
    setTicker('');
    setPrice('');
    setSearchedText('');
    setName('');
    setAssetType('');
    setManualPrice('');
    setSubPortfolioId('');
    setQuantity('1');
    setPurchaseDate(todayLocal());
    setSearchResults([]);
    setManualTicker(null);
    setManualCurrency('PLN');
    setExternal(true);
    setShortfall(null);
    setCopyClassification(true);
  };

  const submit = async (topUp = false) => {
    if (inFlight.current) return;
    if (mode === 'MARKET' && (!accountId || !ticker || !quantity)) return;
    inFlight.current = true;
    setSubmitting(true);
    setError(null);
    refusal.refuse(null);
    try {
      if (!isDatabaseInitialized()) await initializeDatabase();
      const now = Date.now();
      let outcome: QuickAddOutcome;
      if (mode === 'MARKET') {
        if (managementMode === 'GRANULAR' && !chosenSub) {
          show('Wybierz sub-portfel — wymagany dla aktywa w trybie granularnym');
          return;
        }
        // A field holding no number names it under itself; nothing goes further.
        const typedQuantity = readTypedNumber(quantity, QUANTITY_RULES);
        if (!typedQuantity.ok || !typedNumbersRead([price, PURCHASE_PRICE_RULES])) return;
        const parsed = quickAddSchema.safeParse({
          mode,
          accountId,
          ticker: upper,
          quantity: typedQuantity.number,
          purchaseDate,
          price,
        });
        if (!parsed.success) {
          show(firstIssue(parsed.error), fieldOfIssue(parsed.error, MARKET_FIELDS));
          return;
        }
        let purchaseHit = hitFor(upper, currentHits());
        if (!purchaseHit && manualTickerOpen) {
          const typed = manualTickerSchema.safeParse({ ticker: upper, ...manualTicker });
          if (!typed.success) {
            show(firstIssue(typed.error), fieldOfIssue(typed.error, MANUAL_TICKER_FIELDS));
            return;
          }
          purchaseHit = {
            ticker: typed.data.ticker,
            name: typed.data.ticker,
            type: typed.data.type,
            currency: typed.data.currency,
            exchange: '',
            source: 'external',
          };
        }
        const data = parsed.data;
        if (data.mode !== 'MARKET') return;
        try {
          outcome = await saveMarketPurchase({
            accountId,
            subPortfolioId: chosenSub,
            ticker: data.ticker,
            quantity: data.quantity,
            purchaseDate: data.purchaseDate,
            price: data.price ?? null,
            hit: purchaseHit,
            copyClassification,
            external,
            topUp,
            now,
          });
        } catch (failure) {
          if (failure instanceof PurchasePriceError) {
            show(failure.message, failure.focusPrice ? `${id}-price` : null);
            return;
          }
          if (failure instanceof InstrumentNotFoundError) {
            show(failure.message, `${id}-ticker`);
            return;
          }
          throw failure;
        }
      } else {
        if (!typedNumbersRead([manualPrice, MANUAL_VALUE_RULES])) return;
        const parsed = quickAddSchema.safeParse({
          mode,
          accountId,
          name: name.trim(),
          assetType,
          manualPrice: manualPrice.trim(),
          currency: manualCurrency,
          date: now,
        });
        if (!parsed.success) {
          show(firstIssue(parsed.error), fieldOfIssue(parsed.error, MANUAL_FIELDS));
          return;
        }
        const data = parsed.data;
        if (data.mode !== 'MANUAL') return;
        // Refused at its field, as the other checks of the value are, so the focus goes there.
        if (!isPositiveValue(data.manualPrice)) {
          show(MANUAL_VALUE_NOT_POSITIVE, `${id}-value`);
          return;
        }
        outcome = await saveManualEntry({
          accountId,
          subPortfolioId: chosenSub,
          name: data.name,
          assetType: data.assetType,
          value: data.manualPrice,
          currency: data.currency,
          external,
          topUp,
          now,
        });
      }
      if (outcome.status === 'shortfall') {
        setShortfall(outcome.shortfall);
        return;
      }
      reset();
      startOver.current = mode;
      onSuccess?.(outcome.message);
    } catch (failure) {
      console.error('Quick Add error:', failure);
      show(failure instanceof Error && failure.message ? failure.message : ERRORS.ADD_ENTRY);
    } finally {
      inFlight.current = false;
      setSubmitting(false);
    }
  };


  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(false);
  };

  const options: ComboboxOption[] = resultsCurrent
    ? searchResults.map((h) => ({
        value: h.ticker,
        label: h.ticker,
        title: h.name,
        type: ASSET_TYPE_LABELS[h.type] ?? h.type,
      }))
    : [];

  const marketDisabled =
    !accountId ||
    !ticker ||
    !quantity ||
    submitting ||
    searching ||
    (managementMode === 'GRANULAR' && !chosenSub) ||
    !typedNumbersRead([quantity, QUANTITY_RULES], [price, PURCHASE_PRICE_RULES]);
  const manualDisabled =
    !accountId || !name || !assetType || !manualPrice || submitting || !typedNumbersRead([manualPrice, MANUAL_VALUE_RULES]);
  const fundingDate = parseDateOrNaN(mode === 'MARKET' ? purchaseDate : todayLocal());
  const showFunding = !(mode === 'MANUAL' && assetType === 'LIABILITY');

  return (
    <BaseCard title={TEXTS.FORM_TITLE} className={className} data-testid="quick-add-form">
      <form onSubmit={onSubmit} className="space-y-4" noValidate>
        <Tabs
          value={mode}
          onValueChange={(value) => {
            setMode(value as Mode);
            clearShortfall();
          }}
        >
          <TabsList>
            <TabsTrigger value="MARKET" data-testid="quick-add-tab-market">
              {TEXTS.TAB_MARKET}
            </TabsTrigger>
            <TabsTrigger value="MANUAL" data-testid="quick-add-tab-manual">
              {TEXTS.TAB_MANUAL}
            </TabsTrigger>
          </TabsList>

          <div className="mt-4 grid gap-4 sm:grid-cols-2">
            <Field label={TEXTS.ACCOUNT_LABEL} htmlFor={`${id}-account`}>
              <Select
                id={`${id}-account`}
                value={accountId}
                disabled={submitting}
                {...marked('account')}
                onChange={(e) => change(setAccountId)(e.target.value)}
                data-testid="quick-add-account"
              >
                <option value="">Wybierz konto</option>
                {accounts.map((a) => (
                  <option key={a.id} value={a.id}>
                    {`${a.name} (${a.institution} - ${a.currency})`}
                  </option>
                ))}
              </Select>
            </Field>
            <SubPortfolioField
              id={`${id}-sub`}
              managementMode={managementMode}
              value={chosenSub}
              onChange={change(setSubPortfolioId)}
              options={subPortfolios}
              disabled={submitting}
            />
          </div>

          <TabsContent value="MARKET" className="mt-4 space-y-4">
            <Field label={TEXTS.TICKER_LABEL} htmlFor={`${id}-ticker`}>
              <Combobox
                id={`${id}-ticker`}
                options={options}
                value={ticker}
                onChange={onTickerChange}
                placeholder="Szukaj aktywa (np. AAPL, KGH, EDO0634)..."
                emptyMessage={offerManualTicker || !resultsCurrent || searching ? '' : 'Brak wyników'}
                filterOptions={false}
                showCount
                disabled={submitting || !dbOpen}
                {...marked('ticker')}
                data-testid="quick-add-ticker"
              />
            </Field>
            {offerManualTicker && manualTicker === null && (
              <Button
                type="button"
                variant="outline"
                size="sm"
                onClick={() => setManualTicker({ type: '', currency: '' })}
                data-testid="quick-add-manual-ticker"
              >
                {TEXTS.MANUAL_TICKER_BUTTON}
              </Button>
            )}
            {manualTickerOpen && (
              <div className="space-y-3 rounded-md border p-3" data-testid="quick-add-manual-ticker-fields">
                <p className="text-sm text-muted-foreground">{TEXTS.MANUAL_TICKER_HINT}</p>
                <div className="grid gap-3 sm:grid-cols-2">
                  <Field label={TEXTS.MANUAL_TICKER_TYPE} htmlFor={`${id}-mt-type`}>
                    <Select
                      id={`${id}-mt-type`}
                      value={manualTicker.type}
                      {...marked('mt-type')}
                      onChange={(e) => setManualTicker({ ...manualTicker, type: e.target.value })}
                      data-testid="quick-add-manual-ticker-type"
                    >
                      <option value="">Wybierz typ...</option>
                      {PRICEABLE_ASSET_TYPES.map((t) => (
                        <option key={t} value={t}>
                          {ASSET_TYPE_SHORT_LABELS[t]}
                        </option>
                      ))}
                    </Select>
                  </Field>
                  <Field label={TEXTS.MANUAL_TICKER_CURRENCY} htmlFor={`${id}-mt-currency`}>
                    <Select
                      id={`${id}-mt-currency`}
                      value={manualTicker.currency}
                      {...marked('mt-currency')}
                      onChange={(e) => setManualTicker({ ...manualTicker, currency: e.target.value })}
                      data-testid="quick-add-manual-ticker-currency"
                    >
                      <option value="">Wybierz walutę...</option>
                      {LISTING_CURRENCIES.map((c) => (
                        <option key={c} value={c}>
                          {c}
                        </option>
                      ))}
                    </Select>
                  </Field>
                </div>
              </div>
            )}
            {catalogDimensions && (
              <label className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  className="size-4"
                  checked={copyClassification}
                  onChange={(e) => setCopyClassification(e.target.checked)}
                  data-testid="quick-add-copy-classification"
                />
                {TEXTS.COPY_CLASSIFICATION}
              </label>
            )}
            <div className="grid gap-4 sm:grid-cols-3">
              <Field label={TEXTS.QUANTITY_LABEL} htmlFor={`${id}-quantity`}>
                <DecimalInput
                  id={`${id}-quantity`}
                  rules={QUANTITY_RULES}
                  placeholder="1"
                  required
                  value={quantity}
                  disabled={submitting}
                  {...marked('quantity')}
                  onChange={(e) => change(setQuantity)(e.target.value)}
                  data-testid="quick-add-quantity"
                />
              </Field>
              <Field label={TEXTS.PURCHASE_DATE_LABEL} htmlFor={`${id}-date`}>
                <Input
                  id={`${id}-date`}
                  type="date"
                  max={todayLocal()}
                  required
                  value={purchaseDate}
                  disabled={submitting}
                  {...marked('date')}
                  onChange={(e) => change(setPurchaseDate)(e.target.value)}
                  data-testid="quick-add-date"
                />
              </Field>
              <Field
                label={knownCurrency ? fillText(TEXTS.PURCHASE_PRICE_LABEL_IN, { currency: knownCurrency }) : TEXTS.PURCHASE_PRICE_LABEL}
                htmlFor={`${id}-price`}
              >
                <DecimalInput
                  id={`${id}-price`}
                  rules={PURCHASE_PRICE_RULES}
                  value={price}
                  disabled={submitting}
                  {...marked('price')}
                  onChange={(e) => change(setPrice)(e.target.value)}
                  data-testid="quick-add-price"
                />
              </Field>
            </div>
            <p className="text-xs text-muted-foreground">
              {TEXTS.PURCHASE_PRICE_HINT}
              {knownCurrency === 'GBp' && ` · ${TEXTS.PURCHASE_PRICE_PENCE_NOTE}`}
            </p>
          </TabsContent>

          <TabsContent value="MANUAL" className="mt-4 space-y-4">
            <div className="grid gap-4 sm:grid-cols-2">
              <Field label={TEXTS.MANUAL_NAME_LABEL} htmlFor={`${id}-name`}>
                <Input
                  id={`${id}-name`}
                  placeholder={TEXTS.MANUAL_NAME_PLACEHOLDER}
                  value={name}
                  disabled={submitting}
                  {...marked('name')}
                  onChange={(e) => change(setName)(e.target.value)}
                  data-testid="quick-add-manual-name"
                />
              </Field>
              <Field label={TEXTS.MANUAL_TYPE_LABEL} htmlFor={`${id}-category`}>
                <Select
                  id={`${id}-category`}
                  value={assetType}
                  disabled={submitting}
                  {...marked('category')}
                  onChange={(e) => change(setAssetType)(e.target.value)}
                  data-testid="quick-add-manual-type"
                >
                  <option value="">Wybierz kategorię...</option>
                  {MANUAL_ENTRY_TYPES.map((t) => (
                    <option key={t} value={t}>
                      {MANUAL_TYPE_LABELS[t]}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field label={TEXTS.MANUAL_PRICE_LABEL} htmlFor={`${id}-value`}>
                <DecimalInput
                  id={`${id}-value`}
                  rules={MANUAL_VALUE_RULES}
                  placeholder={TEXTS.MANUAL_PRICE_PLACEHOLDER}
                  value={manualPrice}
                  disabled={submitting}
                  {...marked('value')}
                  onChange={(e) => change(setManualPrice)(e.target.value)}
                  data-testid="quick-add-manual-value"
                />
              </Field>
              <Field label={TEXTS.MANUAL_CURRENCY_LABEL} htmlFor={`${id}-currency`}>
                <Select
                  id={`${id}-currency`}
                  value={manualCurrency}
                  disabled={submitting}
                  {...marked('currency')}
                  onChange={(e) => change(setManualCurrency)(e.target.value)}
                  data-testid="quick-add-manual-currency"
                >
                  {MANUAL_ENTRY_CURRENCIES.map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </Select>
              </Field>
            </div>
            {assetType === 'LIABILITY' && (
              <p className="text-xs text-muted-foreground">
                Podaj saldo zadłużenia jako liczbę dodatnią (np. 120000). Wartość zostanie automatycznie odjęta od majątku
                netto.
              </p>
            )}
          </TabsContent>
        </Tabs>

        {showFunding && (
          <FundingControl
            external={external}
            onExternalChange={change(setExternal)}
            accountId={accountId}
            date={fundingDate}
            shortfall={shortfall}
            onTopUp={() => void submit(true)}
            disabled={submitting}
            testIdPrefix="quick-add-funding"
          />
        )}

        {error && (
          // A message about a field is read with the field, which takes the focus; any other is announced.
          <p id={`${id}-error`} role={refusal.field ? undefined : 'alert'} className="text-sm text-destructive" data-testid="quick-add-error">
            {error}
          </p>
        )}

        <Button
          type="submit"
          className="w-full sm:w-auto"
          disabled={mode === 'MARKET' ? marketDisabled : manualDisabled}
          data-testid="quick-add-submit"
        >
          {submitting ? 'Dodawanie...' : TEXTS.SUBMIT}
        </Button>
      </form>
    </BaseCard>
  );
}

/** The fields of the form by the names its checks give their issues (their ids end in these suffixes). */
const MARKET_FIELDS: Record<string, string> = {
  accountId: 'account',
  ticker: 'ticker',
  quantity: 'quantity',
  purchaseDate: 'date',
  price: 'price',
};
const MANUAL_FIELDS: Record<string, string> = {
  accountId: 'account',
  name: 'name',
  assetType: 'category',
  manualPrice: 'value',
  currency: 'currency',
};
const MANUAL_TICKER_FIELDS: Record<string, string> = { ticker: 'ticker', type: 'mt-type', currency: 'mt-currency' };

function parseDateOrNaN(date: string): number {
  try {
    return parseIsoDate(date);
  } catch {
    return Number.NaN;
  }
}

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="space-y-2">
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
    </div>
  );
}

function SubPortfolioField({
  id,
  managementMode,
  value,
  onChange,
  options,
  disabled,
}: {
  id: string;
  managementMode: ManagementMode | 'NEW' | null;
  value: string;
  onChange: (value: string) => void;
  options: readonly { id: string; name: string }[];
  disabled: boolean;
}) {
  if (managementMode === 'GLOBAL') {
    return (
      <div className="space-y-2">
        <Label>Sub-portfel (Cel)</Label>
        <p className="text-xs text-muted-foreground" data-testid="quick-add-sub-locked">
          Przypisanie zablokowane — aktywo dziedziczy portfel z ustawień globalnych.
        </p>
      </div>
    );
  }
  return (
    <Field label={managementMode === 'GRANULAR' ? 'Sub-portfel (wymagany)' : 'Sub-portfel (Cel)'} htmlFor={id}>
      <Select
        id={id}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        data-testid="quick-add-sub-portfolio"
      >
        <option value="">Brak sub-portfela</option>
        {options.map((s) => (
          <option key={s.id} value={s.id}>
            {s.name}
          </option>
        ))}
      </Select>
    </Field>
  );
}
