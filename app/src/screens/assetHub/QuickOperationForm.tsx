import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { AccountRecord, AssetRecord, SubPortfolioRecord } from '../../lib/db/schema';
import { parseIsoDate, todayLocal } from '../../lib/db';
import { listedId } from '../../lib/accounts/accounts';
import { addQuickDividend, addQuickTransaction } from '../../lib/assetHub/assetHub';
import { getMarketDataService } from '../../lib/market/marketData';
import { numberAsTyped, plainTypedNumber, readTypedNumber, typedNumbersRead } from '../../lib/money/typedNumber';
import { HUB_NUMBER_RULES } from './numberRules';
import { hasBuiltInBondData } from '../../lib/prices/priceRouting';
import { latestManualPrices, type InventoryEntry, type MoneyJson } from '../../lib/valuation/netWorth';
import { Button } from '../../ui/kit/Button';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { FundingControl } from '../quickadd/FundingControl';
import { HUB } from './texts';
import { useFocusBack } from '../../ui/useFocusBack';
import { refusedField, useFieldRefusal } from '../../ui/useFieldRefusal';
import { fixed2, fixedQuantity } from '../portfolio/format';

export type QuickKind = 'BUY' | 'SELL' | 'ADJUSTMENT' | 'DIVIDEND';

const TITLES: Record<QuickKind, string> = {
  BUY: HUB.TITLE_BUY,
  SELL: HUB.TITLE_SELL,
  ADJUSTMENT: HUB.TITLE_ADJUST,
  DIVIDEND: HUB.TITLE_DIVIDEND,
};

const DIVIDEND_RULES = HUB_NUMBER_RULES.dividend;
const QUANTITY_RULES = HUB_NUMBER_RULES.quantity;
const PRICE_RULES = HUB_NUMBER_RULES.price;
const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const OVER_HOLDING_ID = 'quick-over-holding';

export interface QuickOperationFormProps {
  kind: QuickKind;
  asset: AssetRecord;
  quoteCurrency: string;
  accounts: readonly AccountRecord[];
  accountsLoading: boolean;
  subPortfolios: readonly SubPortfolioRecord[];
  inventory: InventoryEntry | undefined;
  onCancel: () => void;
  onSuccess: () => void;
}

/** A purchase, sale, holdings correction or dividend of the asset. */
export function QuickOperationForm({
  kind,
  asset,
  quoteCurrency,
  accounts,
  accountsLoading,
  subPortfolios,
  inventory,
  onCancel,
  onSuccess,
}: QuickOperationFormProps) {
  const granular = asset.managementMode === 'GRANULAR';
  const isManual = asset.metadata?.isManual === true;
  const builtInBond = !isManual && hasBuiltInBondData(asset.ticker);
  const investment = useMemo(() => accounts.filter((a) => a.type !== 'CASH' && a.type !== 'LIABILITY'), [accounts]);
  const cashAccounts = useMemo(
    () => accounts.filter((a) => a.type === 'CASH' && (a.currency === 'PLN' || a.currency === quoteCurrency)),
    [accounts, quoteCurrency],
  );
  const holdingOn = (accountId: string) => inventory?.breakdown.find((r) => r.accountId === accountId);
  const defaultAccount = () => {
    if (kind !== 'DIVIDEND') return accounts[0]?.id ?? '';
    const held = investment.find((a) => Number(holdingOn(a.id)?.quantity ?? 0) > 0);
    return (held ?? investment[0])?.id ?? '';
  };
  // An account that sold all its bonds keeps a row with nothing held: it has no value per bond to offer.
  const bondNet = (accountId: string) => {
    const holding = holdingOn(accountId);
    const net = Number(holding?.quantity ?? 0) > 0 ? holding?.bond?.netPerBond : null;
    return net ? fixed2(net.amount) : '';
  };

  const [direction, setDirection] = useState<'increase' | 'decrease'>('increase');
  const [quantity, setQuantity] = useState('');
  const [price, setPrice] = useState(() => {
    if (kind === 'DIVIDEND' || kind === 'ADJUSTMENT') return '';
    if (builtInBond) return kind === 'BUY' ? '100' : bondNet(defaultAccount());
    if (isManual) {
      const manual = latestManualPrices([asset.ticker])[asset.ticker];
      return manual ? numberAsTyped(manual.close.amount) : '';
    }
    return '';
  });
  const [date, setDate] = useState(todayLocal());
  const [chosenAccount, setAccountId] = useState('');
  const [chosenSub, setSubPortfolioId] = useState('');
  // One deleted meanwhile (in another window) is none: the select can no longer show it.
  const subPortfolioId = listedId(chosenSub, subPortfolios, false);
  const [toCash, setToCash] = useState(false);
  const [cashAccountId, setCashAccountId] = useState(cashAccounts[0]?.id ?? '');
  const [external, setExternal] = useState(true);
  const [shortfall, setShortfall] = useState<MoneyJson | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useFocusBack(saving);
  // Called after the hand-back above, so a refused field takes the focus from the submit button.
  const refusal = useFieldRefusal(saving, 'quick-error', () => setError(null));
  const priceTouched = useRef(false);

  const accountId = listedId(chosenAccount, accounts, accountsLoading) || (accountsLoading ? '' : defaultAccount());
  // The cash account a dividend goes to, as its select shows it: one deleted meanwhile is the first left.
  const cashTargetId = cashAccounts.some((a) => a.id === cashAccountId) ? cashAccountId : (cashAccounts[0]?.id ?? '');

  // Any other asset opens with the latest market price, unless the user typed one meanwhile.
  useEffect(() => {
    if (kind === 'DIVIDEND' || kind === 'ADJUSTMENT' || builtInBond || isManual) return;
    let live = true;
    getMarketDataService()
      .getLatestPrice(asset.ticker, { type: asset.type, isManual })
      .then(
        (latest) => {
          if (live && !priceTouched.current) setPrice(numberAsTyped(latest.price));
        },
        () => {},
      );
    return () => {
      live = false;
    };
    // Only when the form opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The holdings may come after the form opened: a bond sale's price still empty and untouched is
  // filled from them then.
  const arrivedBondNet = kind === 'SELL' && builtInBond ? bondNet(accountId) : '';
  useEffect(() => {
    if (arrivedBondNet && !priceTouched.current) setPrice((typed) => typed || arrivedBondNet);
  }, [arrivedBondNet]);

  const held = holdingOn(accountId);
  const typedQuantity = readTypedNumber(quantity, QUANTITY_RULES);
  const overHolding = kind === 'SELL' && held !== undefined && typedQuantity.ok && typedQuantity.number > Number(held.quantity);
  const numbersRead =
    kind === 'DIVIDEND' ? typedNumbersRead([price, DIVIDEND_RULES]) : typedNumbersRead([quantity, QUANTITY_RULES], [price, PRICE_RULES]);
  const lotDates = new Set(((held?.bond as { lots?: { purchaseDate: string }[] } | undefined)?.lots ?? []).map((l) => l.purchaseDate));

  const changed = <T,>(set: (v: T) => void) => (v: T) => {
    setShortfall(null);
    set(v);
  };

  const chooseAccount = (id: string) => {
    setShortfall(null);
    setAccountId(id);
    if (kind === 'SELL' && builtInBond) setPrice(bondNet(id));
  };

  const save = async (topUp: boolean) => {
    if (!numbersRead) return;
    setSaving(true);
    setError(null);
    refusal.refuse(null);
    try {
      if (kind === 'DIVIDEND') {
        await addQuickDividend(asset.id, {
          date,
          amount: plainTypedNumber(price, DIVIDEND_RULES),
          accountId: toCash ? cashTargetId : accountId,
          subPortfolioId: granular ? subPortfolioId || null : null,
        });
      } else {
        const result = await addQuickTransaction(asset.id, {
          kind,
          direction,
          quantity: plainTypedNumber(quantity, QUANTITY_RULES),
          price: plainTypedNumber(price, PRICE_RULES),
          date,
          accountId,
          subPortfolioId: granular ? subPortfolioId || null : null,
          external,
          topUp,
        });
        if (result.status === 'shortfall') {
          setShortfall(result.shortfall);
          return;
        }
      }
      onSuccess();
    } catch (e) {
      setError(messageOf(e, kind === 'DIVIDEND' ? HUB.DIVIDEND_ERROR : HUB.TX_ERROR));
      refusal.refuse(
        refusedField(e, {
          quantity: 'quick-quantity',
          price: kind === 'DIVIDEND' ? 'quick-amount' : 'quick-price',
          amount: 'quick-amount',
          date: 'quick-date',
          accountId: 'quick-account',
          subPortfolioId: 'quick-sub',
        }),
      );
    } finally {
      setSaving(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save(false);
  };

  const accountChoices = kind === 'DIVIDEND' ? investment : accounts;
  return (
    <form className="space-y-3 rounded-md border p-3" onSubmit={submit} data-testid={`quick-${kind.toLowerCase()}`}>
      <div className="font-semibold">{TITLES[kind]}</div>
      {kind === 'ADJUSTMENT' && (
        <div className="space-y-1">
          <Label id="quick-direction">{HUB.DIRECTION}</Label>
          {/* The chosen direction is told by more than its colour: a screen reader hears it pressed. */}
          <div className="flex gap-2" role="group" aria-labelledby="quick-direction">
            {(['increase', 'decrease'] as const).map((way) => (
              <Button
                key={way}
                type="button"
                size="sm"
                variant={direction === way ? 'default' : 'outline'}
                aria-pressed={direction === way}
                onClick={() => changed(setDirection)(way)}
              >
                {way === 'increase' ? HUB.INCREASE : HUB.DECREASE}
              </Button>
            ))}
          </div>
        </div>
      )}
      <div className="grid gap-3 sm:grid-cols-2">
        {kind === 'DIVIDEND' ? (
          <div className="space-y-1">
            <Label htmlFor="quick-amount">{fillText(HUB.NET_AMOUNT, { currency: quoteCurrency })}</Label>
            <DecimalInput id="quick-amount" rules={DIVIDEND_RULES} placeholder="np. 12,50" value={price} {...refusal.marked('quick-amount')} onChange={(e) => changed(setPrice)(e.target.value)} />
          </div>
        ) : (
          <>
            <div className="space-y-1">
              <Label htmlFor="quick-quantity">{kind === 'ADJUSTMENT' ? HUB.UNITS : HUB.QUANTITY}</Label>
              <DecimalInput
                id="quick-quantity"
                rules={QUANTITY_RULES}
                placeholder="np. 1"
                value={quantity}
                {...refusal.marked('quick-quantity')}
                {...(overHolding && { 'aria-invalid': true, 'aria-describedby': refusal.field === 'quick-quantity' ? `quick-error ${OVER_HOLDING_ID}` : OVER_HOLDING_ID })}
                onChange={(e) => changed(setQuantity)(e.target.value)}
              />
            </div>
            {kind !== 'ADJUSTMENT' && (
              <div className="space-y-1">
                <Label htmlFor="quick-price">{fillText(HUB.PRICE, { currency: quoteCurrency })}</Label>
                <DecimalInput
                  id="quick-price"
                  {...refusal.marked('quick-price')}
                  rules={PRICE_RULES}
                  placeholder="np. 100"
                  value={price}
                  onChange={(e) => {
                    priceTouched.current = true;
                    changed(setPrice)(e.target.value);
                  }}
                />
              </div>
            )}
          </>
        )}
        <div className="space-y-1">
          <Label htmlFor="quick-date">{HUB.DATE}</Label>
          <Input id="quick-date" type="date" value={date} {...refusal.marked('quick-date')} onChange={(e) => changed(setDate)(e.target.value)} />
        </div>
        <div className="space-y-1">
          <Label htmlFor="quick-account">{HUB.ACCOUNT}</Label>
          <Select
            id="quick-account"
            {...refusal.marked('quick-account')}
            value={accountId}
            disabled={accountsLoading || (kind === 'DIVIDEND' && toCash)}
            onChange={(e) => chooseAccount(e.target.value)}
          >
            <option value="">{HUB.CHOOSE_ACCOUNT}</option>
            {accountChoices.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name} ({a.currency})
              </option>
            ))}
          </Select>
        </div>
      </div>
      {kind === 'SELL' && builtInBond && lotDates.size >= 2 && <p className="text-xs text-warning">{UI_TEXTS.PL.BONDS.FIFO_WARNING}</p>}
      {kind === 'SELL' && held && (
        <p className="text-xs text-muted-foreground" data-testid="quick-available">
          {fillText(HUB.AVAILABLE, { quantity: fixedQuantity(held.quantity, 4) })}
        </p>
      )}
      {/* Typing past the holding disables the save, which the keyboard then passes by: the reason is
          told as it appears (its region waits in the page, out of sight and out of the form's flow
          while empty) and describes the quantity. */}
      <div aria-live="polite" className={overHolding ? undefined : 'sr-only'}>
        {overHolding && (
          <p id={OVER_HOLDING_ID} className="text-xs text-destructive">
            {HUB.OVER_HOLDING}
          </p>
        )}
      </div>
      {granular ? (
        <div className="space-y-1">
          <Label htmlFor="quick-sub">{HUB.SUB_REQUIRED}</Label>
          <Select id="quick-sub" value={subPortfolioId} {...refusal.marked('quick-sub')} onChange={(e) => changed(setSubPortfolioId)(e.target.value)}>
            <option value="">{HUB.CHOOSE_SUB}</option>
            {subPortfolios.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </Select>
        </div>
      ) : (
        <p className="text-xs text-muted-foreground">{HUB.INHERITED}</p>
      )}
      {kind === 'DIVIDEND' && (
        <div className="space-y-1">
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={toCash}
              disabled={cashAccounts.length === 0}
              onChange={(e) => {
                setToCash(e.target.checked);
              }}
            />
            {HUB.TO_CASH}
          </label>
          {cashAccounts.length === 0 && <p className="text-xs text-muted-foreground">{quoteCurrency === 'PLN' ? HUB.NO_CASH_ACCOUNT_PLN : fillText(HUB.NO_CASH_ACCOUNT, { currency: quoteCurrency })}</p>}
          {toCash && (
            <Select aria-label={HUB.TO_CASH} value={cashTargetId} onChange={(e) => setCashAccountId(e.target.value)}>
              {cashAccounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name} ({a.currency})
                </option>
              ))}
            </Select>
          )}
        </div>
      )}
      {kind === 'BUY' && (
        <FundingControl
          external={external}
          onExternalChange={changed(setExternal)}
          accountId={accountId}
          date={parseIsoDate(date)}
          shortfall={shortfall}
          onTopUp={() => void save(true)}
          disabled={saving}
          testIdPrefix="quick-funding"
          compact
        />
      )}
      {kind === 'ADJUSTMENT' && <p className="text-xs text-muted-foreground">{HUB.ADJUST_NOTE}</p>}
      {error && (
        // A message about a field is read with the field, which takes the focus; any other is announced.
        <p id="quick-error" className="text-sm text-destructive" role={refusal.field ? undefined : 'alert'}>
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button type="submit" disabled={saving || overHolding || !numbersRead}>
          {saving ? HUB.SAVING : kind === 'DIVIDEND' ? HUB.ADD_DIVIDEND : HUB.ADD_TRANSACTION}
        </Button>
        <Button type="button" variant="outline" onClick={onCancel}>
          {HUB.CANCEL}
        </Button>
      </div>
    </form>
  );
}
