import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Trash2 } from 'lucide-react';
import type { AccountRecord, AssetRecord, SubPortfolioRecord, TransactionRecord } from '../../lib/db/schema';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { listedId } from '../../lib/accounts/accounts';
import { historyCutoffDate, parseIsoDate } from '../../lib/db';
import { deleteHistoryTransaction, readTypedNumber, saveTransactionEdit, splitHistoryTransaction } from '../../lib/assetHub/assetHub';
import { getRelataDb } from '../../lib/db';
import { isOwnSourceRouted, isTreasuryBondTicker } from '../../lib/prices/priceRouting';
import { hasPriceHistory, historicalClose } from '../../lib/prices/quotes';
import { heldCurrencyCode, majorCurrencyOf } from '../../lib/money/money';
import { numberAsTyped, plainTypedNumber, QUANTITY_RULES, typedNumbersRead } from '../../lib/money/typedNumber';
import { HUB_NUMBER_RULES } from './numberRules';
import { Button } from '../../ui/kit/Button';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { fillText } from '../../ui/texts';
import { FundingControl } from '../quickadd/FundingControl';
import { fixed2, plainFixed, shownSign, utcDayOf } from '../portfolio/format';
import { TaxFxLabel, useTaxFxRates, taxFxKey, isZlotyCode } from './useTaxFxRates';
import { HUB } from './texts';
import { ACTIVE_TAB, firstFieldIn, focusFirstOf, hubOf } from './focus';
import { useFocusBack } from '../../ui/useFocusBack';
import { refusedField, useFieldRefusal } from '../../ui/useFieldRefusal';

const PL = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 10 });
// The row's day in the user's time zone, as the dates typed into the forms are.
const LOCAL_DAY = new Intl.DateTimeFormat('pl-PL');
const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/**
 * A stored amount the core could not read (text or bytes in the database, written by another
 * program) comes as null: it is no number, and is shown as unreadable rather than as the 0 that
 * arithmetic and formatting would make of it.
 */
const readable = (value: number | null): value is number => typeof value === 'number' && Number.isFinite(value);

/** A dividend's net amount, or null when one of its stored amounts is unreadable. */
function dividendNet(tx: TransactionRecord): number | null {
  const { quantity, price, fee } = tx as { quantity: number | null; price: number | null; fee: number | null };
  return readable(quantity) && readable(price) && readable(fee) ? quantity * price - fee : null;
}

/** A stored amount as an edit field starts: an unreadable one empty, to be typed again. */
const fieldOf = (value: number | null): string => (readable(value) ? numberAsTyped(value) : '');

/** In place of a figure that cannot be read; the row is left out of the valuation and stays editable. */
const Unreadable = ({ text = HUB.UNREADABLE }: { text?: string }) => <span className="text-destructive">{text}</span>;

export interface HistoryTabProps {
  asset: AssetRecord;
  transactions: TransactionRecord[] | null;
  accounts: readonly AccountRecord[];
  subPortfolios: readonly SubPortfolioRecord[];
  subPortfoliosLoading: boolean;
  manualPrice: number | null;
  quoteCurrency: string;
  reload: () => void;
}

function EditForm({ tx, asset, accounts, subPortfolios, subPortfoliosLoading, quoteCurrency, onClose, onBusyChange }: {
  tx: TransactionRecord;
  asset: AssetRecord;
  accounts: readonly AccountRecord[];
  subPortfolios: readonly SubPortfolioRecord[];
  subPortfoliosLoading: boolean;
  quoteCurrency: string;
  onClose: (saved: boolean) => void;
  /** Whether the edit is being saved or a close fetched: the rows' edit buttons wait meanwhile. */
  onBusyChange: (busy: boolean) => void;
}) {
  const dividend = tx.type === 'DIVIDEND';
  const trade = tx.type === 'BUY' || tx.type === 'SELL';
  const granular = asset.managementMode === 'GRANULAR';
  // A stored date that is no moment (a damaged row) starts the field empty, to be chosen again.
  const [date, setDate] = useState(utcDayOf(tx.date) ?? '');
  // A dividend's net amount is worked out here: shown without the last digits of binary arithmetic.
  // A stored amount that is unreadable starts its field empty, as a damaged date does.
  const net = dividend ? dividendNet(tx) : null;
  const [price, setPrice] = useState(dividend ? fieldOf(net === null ? null : Number(net.toPrecision(15))) : fieldOf(tx.price));
  const [quantity, setQuantity] = useState(fieldOf(tx.quantity));
  const [fee, setFee] = useState(fieldOf(tx.fee));
  const [chosenAccount, setAccountId] = useState(tx.accountId);
  // An account chosen and then deleted (in another window) drops out of the select, which shows none
  // chosen: the save waits for a choice. An empty list is one not read yet (the general account stays).
  const accountId = listedId(chosenAccount, accounts, accounts.length === 0);
  const [chosenSub, setSubPortfolioId] = useState(tx.subPortfolioId ?? '');
  const subPortfolioId = listedId(chosenSub, subPortfolios, subPortfoliosLoading);
  const [external, setExternal] = useState(() => {
    if (tx.type !== 'BUY') return true;
    try {
      return getRelataDb().call('funding.detectMode', { purchase: tx }) === 'EXTERNAL';
    } catch {
      return false;
    }
  });
  const [shortfall, setShortfall] = useState<MoneyJson | null>(null);
  const [closeNote, setCloseNote] = useState<string | null>(null);
  const [fetching, setFetching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useFocusBack(saving || fetching);
  // Called after the hand-back above, so a refused field takes the focus from the submit button.
  const refusal = useFieldRefusal(saving || fetching, 'edit-error', () => setError(null));
  useEffect(() => {
    onBusyChange(saving || fetching);
    return () => onBusyChange(false);
  }, [saving, fetching, onBusyChange]);

  const isManual = asset.metadata?.isManual === true;
  const closeOffered =
    trade &&
    date < historyCutoffDate() &&
    (isOwnSourceRouted(asset) || (!isManual && !isTreasuryBondTicker(asset.ticker) && hasPriceHistory(asset.ticker)));

  // A code stored otherwise ("usd", " GBp": another program's file) is the currency it names.
  const txCurrency = heldCurrencyCode(tx.currency);

  const accountChoices = dividend
    ? [
        ...accounts.filter((a) => a.type !== 'CASH' && a.type !== 'LIABILITY'),
        ...accounts.filter((a) => a.type === 'CASH' && (a.currency === 'PLN' || a.currency === txCurrency)),
      ]
    : accounts;

  const touch = <T,>(set: (v: T) => void) => (v: T) => {
    setShortfall(null);
    set(v);
  };
  // Moves with every change of the date or the price: a close looked up before it is of a day the
  // form no longer shows, or would replace a price the user typed since.
  const priceInputs = useRef(0);
  const retyped = <T,>(set: (v: T) => void) => (v: T) => {
    priceInputs.current += 1;
    setCloseNote(null);
    touch(set)(v);
  };

  const lookUpClose = async () => {
    setFetching(true);
    setError(null);
    refusal.refuse(null);
    const asked = priceInputs.current;
    const notFound = `Nie znaleziono ceny zamknięcia dla ${date} — wpisz cenę ręcznie`;
    try {
      const close = await historicalClose(asset.ticker, date);
      if (priceInputs.current !== asked) return;
      if (!close) {
        setError(notFound);
        return;
      }
      let value = Number(close.close);
      let currency = close.currency;
      // A close in pence is converted for a purchase in pounds; a transaction in pence (as quick add
      // writes a pence-quoted purchase) takes it as it is.
      const major = majorCurrencyOf(currency);
      if (major && currency !== txCurrency) {
        value /= 100;
        currency = major;
      }
      if (currency !== txCurrency) {
        setError(`Cena zamknięcia jest w ${currency}, a transakcja w ${tx.currency} — wpisz cenę ręcznie`);
        return;
      }
      setPrice(numberAsTyped(plainFixed(value, 6)));
      setCloseNote(close.date !== date ? close.date : null);
    } catch (e) {
      console.warn('Close lookup failed:', e);
      if (priceInputs.current === asked) setError(notFound);
    } finally {
      setFetching(false);
    }
  };

  // A holdings correction downwards is stored with a negative quantity, and is edited as such.
  const quantityRules = tx.type === 'PRICE_ADJUSTMENT' ? HUB_NUMBER_RULES.editAdjustment : HUB_NUMBER_RULES.editQuantity;
  const priceRules = dividend ? HUB_NUMBER_RULES.editDividend : HUB_NUMBER_RULES.price;
  const feeRules = HUB_NUMBER_RULES.fee;
  const numbersRead = typedNumbersRead([price, priceRules], [quantity, quantityRules], [fee, feeRules]);
  const save = async (topUp: boolean) => {
    if (!numbersRead) return;
    setSaving(true);
    setError(null);
    refusal.refuse(null);
    try {
      const result = await saveTransactionEdit(
        tx.id,
        {
          date,
          price: plainTypedNumber(price, priceRules),
          quantity: dividend ? '1' : plainTypedNumber(quantity, quantityRules),
          fee: plainTypedNumber(fee, feeRules),
          accountId,
          subPortfolioId: subPortfolioId || null,
        },
        { external, topUp },
      );
      if (result.status === 'shortfall') {
        setShortfall(result.shortfall);
        return;
      }
      onClose(true);
    } catch (e) {
      setError(messageOf(e, HUB.EDIT_ERROR));
      refusal.refuse(
        refusedField(e, { date: 'edit-date', price: 'edit-price', quantity: 'edit-qty', fee: 'edit-fee', accountId: 'edit-account' }),
      );
    } finally {
      setSaving(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save(false);
  };

  return (
    <form className="space-y-3 rounded-md border p-3" onSubmit={submit} data-testid="hub-edit">
      <div className="font-semibold">{HUB.EDIT_TITLE}</div>
      <div className="grid gap-3 sm:grid-cols-2">
        <div className="space-y-1">
          <Label htmlFor="edit-date">{HUB.DATE}</Label>
          <Input id="edit-date" type="date" value={date} {...refusal.marked('edit-date')} onChange={(e) => retyped(setDate)(e.target.value)} />
        </div>
        <div className="space-y-1">
          <Label htmlFor="edit-price">{dividend ? `Kwota netto (${tx.currency})` : `Cena (${tx.currency})`}</Label>
          <DecimalInput id="edit-price" rules={priceRules} value={price} {...refusal.marked('edit-price')} onChange={(e) => retyped(setPrice)(e.target.value)} />
          {closeNote && <p className="text-xs text-muted-foreground">{fillText(HUB.CLOSE_FROM, { date: closeNote })}</p>}
        </div>
        {!dividend && (
          <div className="space-y-1">
            <Label htmlFor="edit-qty">{HUB.QUANTITY}</Label>
            <DecimalInput id="edit-qty" rules={quantityRules} value={quantity} {...refusal.marked('edit-qty')} onChange={(e) => touch(setQuantity)(e.target.value)} />
          </div>
        )}
        {trade && (
          <div className="space-y-1">
            <Label htmlFor="edit-fee">{fillText(HUB.FEE, { currency: tx.currency || quoteCurrency })}</Label>
            <DecimalInput id="edit-fee" rules={feeRules} value={fee} {...refusal.marked('edit-fee')} onChange={(e) => touch(setFee)(e.target.value)} />
          </div>
        )}
        <div className="space-y-1">
          <Label htmlFor="edit-account">{HUB.ACCOUNT}</Label>
          <Select id="edit-account" value={accountId} {...refusal.marked('edit-account')} onChange={(e) => touch(setAccountId)(e.target.value)}>
            <option value="">{HUB.CHOOSE_ACCOUNT}</option>
            {accountChoices.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name} ({a.currency})
              </option>
            ))}
          </Select>
        </div>
        {granular && (
          <div className="space-y-1">
            <Label htmlFor="edit-sub">Sub-portfel</Label>
            <Select id="edit-sub" value={subPortfolioId} onChange={(e) => touch(setSubPortfolioId)(e.target.value)}>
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
      {trade && (
        <Button type="button" size="sm" variant="outline" disabled={!closeOffered || fetching} onClick={() => void lookUpClose()}>
          {fetching ? HUB.FETCHING : HUB.CLOSE_BUTTON}
        </Button>
      )}
      {tx.type === 'BUY' && (
        <FundingControl
          external={external}
          onExternalChange={touch(setExternal)}
          accountId={accountId}
          date={parseIsoDate(date)}
          excludeBuyId={tx.id}
          shortfall={shortfall}
          onTopUp={() => void save(true)}
          disabled={saving}
          testIdPrefix="hub-edit-funding"
          compact
        />
      )}
      {error && (
        // A message about a field is read with the field, which takes the focus; any other is announced.
        <p id="edit-error" className="text-sm text-destructive" role={refusal.field ? undefined : 'alert'}>
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button type="submit" disabled={saving || !numbersRead || !accountId || (granular && !subPortfolioId)}>
          {saving ? HUB.SAVING : HUB.SAVE}
        </Button>
        <Button type="button" variant="outline" onClick={() => onClose(false)}>
          {HUB.CANCEL}
        </Button>
      </div>
    </form>
  );
}

function SplitForm({ tx, onClose }: { tx: TransactionRecord; onClose: (saved: boolean) => void }) {
  const [part1, setPart1] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  useFocusBack(running);
  const refusal = useFieldRefusal(running, 'split-error', () => setError(null));
  // The core reads the text as the field did (",5" and "5," are numbers to the field, not to the core).
  const read =
    part1.trim() && typedNumbersRead([part1, QUANTITY_RULES]) ? readTypedNumber(plainTypedNumber(part1, QUANTITY_RULES)) : null;
  const part2 = read !== null ? numberAsTyped((tx.quantity - Number(read)).toPrecision(12)) : '—';

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setRunning(true);
    setError(null);
    refusal.refuse(null);
    try {
      await splitHistoryTransaction(tx.id, plainTypedNumber(part1, QUANTITY_RULES));
      onClose(true);
    } catch (e) {
      setError(messageOf(e, HUB.SPLIT_ERROR));
      // The second part follows from the first, so a refused split is fixed in the first part's field.
      refusal.refuse(refusedField(e, { quantity: 'split-1', form: 'split-1' }));
    } finally {
      setRunning(false);
    }
  };

  return (
    <form className="space-y-3 rounded-md border p-3" onSubmit={(e) => void submit(e)} data-testid="hub-split">
      <div className="font-semibold">{fillText(HUB.SPLIT_TITLE, { quantity: numberAsTyped(tx.quantity) })}</div>
      <div className="grid gap-3 sm:grid-cols-2">
        <div className="space-y-1">
          <Label htmlFor="split-1">{HUB.PART1}</Label>
          <DecimalInput id="split-1" rules={QUANTITY_RULES} placeholder="np. 3" value={part1} {...refusal.marked('split-1')} onChange={(e) => setPart1(e.target.value)} />
        </div>
        <div className="space-y-1">
          <Label>{HUB.PART2}</Label>
          <div className="py-2 text-sm">{part2}</div>
        </div>
      </div>
      {error && (
        <p id="split-error" className="text-sm text-destructive" role={refusal.field ? undefined : 'alert'}>
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button type="submit" disabled={running || !part1.trim() || !typedNumbersRead([part1, QUANTITY_RULES])}>
          {running ? HUB.SPLITTING : HUB.SPLIT}
        </Button>
        <Button type="button" variant="outline" onClick={() => onClose(false)}>
          {HUB.CANCEL}
        </Button>
      </div>
    </form>
  );
}

/** A row's button that opened a form or the deletion, to take the focus back once it is done. */
interface RowAction {
  id: string;
  index: number;
  action: 'edit' | 'split' | 'delete';
  hub: Element | null;
  /** Set once the form it opened is on the page. */
  shown?: boolean;
}

/** The same button of the same row; when the row is gone, that of the row now in its place; else the tab. */
function focusRowAction({ id, index, action, hub }: RowAction): void {
  if (!hub?.isConnected) return;
  const rows = [...hub.querySelectorAll<HTMLElement>('[data-testid="hub-history-row"]')];
  const row = rows.find((r) => r.dataset.txId === id) ?? rows[Math.min(index, rows.length - 1)];
  if (row && focusFirstOf(row, [`[data-action="${action}"]`, '[data-action="edit"]'])) return;
  focusFirstOf(hub, [ACTIVE_TAB]);
}

/** The asset's transactions with edit, split and delete. */
export function HistoryTab({ asset, transactions, accounts, subPortfolios, subPortfoliosLoading, manualPrice, quoteCurrency, reload }: HistoryTabProps) {
  const [editing, setEditing] = useState<TransactionRecord | null>(null);
  const [splitting, setSplitting] = useState<TransactionRecord | null>(null);
  const [deleting, setDeleting] = useState<TransactionRecord | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [editBusy, setEditBusy] = useState(false);
  const rates = useTaxFxRates(transactions ?? NONE);
  const showPnl = asset.metadata?.isManual === true && manualPrice !== null;
  const root = useRef<HTMLDivElement>(null);
  const formOpener = useRef<RowAction | null>(null);
  const deleteOpener = useRef<RowAction | null>(null);
  const rowAction = (tx: TransactionRecord, action: RowAction['action'], element: Element): RowAction => ({
    id: tx.id,
    index: (transactions ?? NONE).indexOf(tx),
    action,
    hub: hubOf(element),
  });

  const openForm = (tx: TransactionRecord, action: 'edit' | 'split', element: Element) => {
    formOpener.current = rowAction(tx, action, element);
    setEditing(action === 'edit' ? tx : null);
    setSplitting(action === 'split' ? tx : null);
  };

  // An edit or split form opens above the table: the focus goes to its first field, and back to the
  // row's button once the form has closed (after a save, to the row as the reloaded history has it).
  // A closing edit form stops its busy state only in the render after it has gone, so the row's
  // buttons are still disabled in the first one: the focus waits until they are enabled again.
  // The opener counts only once its form has been shown: an earlier render's effect, still pending
  // when the row's button is pressed, runs before the form's and must not take the opener for a
  // form that has closed.
  useEffect(() => {
    if (!editing && !splitting) return;
    if (formOpener.current) formOpener.current.shown = true;
    focusFirstOf(root.current, [firstFieldIn('form')]);
  }, [editing, splitting]);
  useEffect(() => {
    if (editing || splitting || editBusy || !formOpener.current?.shown) return;
    focusRowAction(formOpener.current);
    formOpener.current = null;
  });
  const accountName = (id: string) => accounts.find((a) => a.id === id)?.name ?? id;

  const runDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    setDeleteError(null);
    try {
      await deleteHistoryTransaction(deleting.id);
      setDeleting(null);
      reload();
    } catch (e) {
      // A failed deletion says so: the row is still there.
      setDeleteError(messageOf(e, HUB.DELETE_ERROR));
    } finally {
      setDeleteBusy(false);
    }
  };

  if (transactions === null) return <p className="text-sm text-muted-foreground">{HUB.LOADING}</p>;
  if (transactions.length === 0) return <p className="text-sm text-muted-foreground">{HUB.NO_TX}</p>;

  return (
    <div className="space-y-3" ref={root}>
      {editing && (
        <EditForm
          key={editing.id}
          tx={editing}
          asset={asset}
          accounts={accounts}
          subPortfolios={subPortfolios}
          subPortfoliosLoading={subPortfoliosLoading}
          quoteCurrency={quoteCurrency}
          onBusyChange={setEditBusy}
          onClose={(saved) => {
            setEditing(null);
            if (saved) reload();
          }}
        />
      )}
      {splitting && (
        <SplitForm
          key={splitting.id}
          tx={splitting}
          onClose={(saved) => {
            setSplitting(null);
            if (saved) reload();
          }}
        />
      )}
      <div className="overflow-x-auto">
        <table className="w-full text-sm" data-testid="hub-history">
          <thead>
            <tr className="border-b text-left text-xs text-muted-foreground">
              <th className="py-1 pr-2">{HUB.COL_DATE}</th>
              <th className="py-1 pr-2">{HUB.COL_TYPE}</th>
              <th className="py-1 pr-2">{HUB.COL_PRICE}</th>
              <th className="py-1 pr-2">{HUB.COL_QTY}</th>
              <th className="py-1 pr-2">{HUB.COL_ACCOUNT}</th>
              {showPnl && <th className="py-1 pr-2">{HUB.COL_PNL}</th>}
              <th className="py-1">{HUB.COL_ACTIONS}</th>
            </tr>
          </thead>
          <tbody>
            {transactions.map((tx) => {
              const dividend = tx.type === 'DIVIDEND';
              const rate = rates[tx.id];
              const net = dividend ? dividendNet(tx) : null;
              const pnl =
                showPnl && !dividend && readable(tx.price) && readable(tx.quantity) ? ((manualPrice ?? 0) - tx.price) * tx.quantity : null;
              // Coloured as it reads, to the grosz: -0.001 shows "0.00", which is neither a gain nor a loss.
              const pnlSign = pnl === null ? 0 : shownSign(pnl);
              return (
                <tr key={tx.id} className="border-b align-top" data-testid="hub-history-row" data-tx-id={tx.id}>
                  <td className="py-1 pr-2">{utcDayOf(tx.date) === null ? '—' : LOCAL_DAY.format(tx.date)}</td>
                  <td className="py-1 pr-2">{dividend ? HUB.DIVIDEND : tx.type}</td>
                  <td className="py-1 pr-2">
                    {dividend ? (
                      net === null ? <Unreadable /> : `${PL.format(net)} ${tx.currency}`
                    ) : readable(tx.price) ? (
                      PL.format(tx.price)
                    ) : (
                      <Unreadable />
                    )}
                    {/* Amounts the table has no column for: the row is left out of the valuation for them. */}
                    {!dividend && !readable(tx.fee) && (
                      <div>
                        <Unreadable text={HUB.FEE_UNREADABLE} />
                      </div>
                    )}
                    {!readable(tx.fxRate) && (
                      <div>
                        <Unreadable text={HUB.RATE_UNREADABLE} />
                      </div>
                    )}
                    {!isZlotyCode(tx.currency) && (
                      <div>
                        <TaxFxLabel entry={rate && rate.key === taxFxKey(tx) ? rate.entry : undefined} />
                      </div>
                    )}
                  </td>
                  <td className="py-1 pr-2">{dividend ? '—' : readable(tx.quantity) ? numberAsTyped(tx.quantity) : <Unreadable />}</td>
                  <td className="py-1 pr-2">{accountName(tx.accountId)}</td>
                  {showPnl && (
                    <td className={`py-1 pr-2 ${pnlSign > 0 ? 'text-success' : pnlSign < 0 ? 'text-destructive' : ''}`}>
                      {pnl !== null ? fixed2(pnl) : dividend ? '' : '—'}
                    </td>
                  )}
                  <td className="py-1">
                    {/* On a phone the buttons stack in their cell rather than widen the table. */}
                    <div className="flex flex-wrap gap-1">
                      <Button
                        size="xs"
                        variant="outline"
                        data-action="edit"
                        disabled={editBusy}
                        onClick={(e) => openForm(tx, 'edit', e.currentTarget)}
                      >
                        {HUB.EDIT}
                      </Button>
                      {/* A quantity that is unreadable cannot be split; the row is edited or deleted. */}
                      {tx.type === 'BUY' && readable(tx.quantity) && (
                        <Button size="xs" variant="outline" data-action="split" onClick={(e) => openForm(tx, 'split', e.currentTarget)}>
                          {HUB.SPLIT}
                        </Button>
                      )}
                      <Button
                        size="icon-xs"
                        variant="destructive"
                        aria-label={HUB.DELETE}
                        data-action="delete"
                        onClick={(e) => {
                          deleteOpener.current = rowAction(tx, 'delete', e.currentTarget);
                          setDeleteError(null);
                          setDeleting(tx);
                        }}
                      >
                        <Trash2 />
                      </Button>
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <AlertDialog open={deleting !== null} onOpenChange={(open) => !open && setDeleting(null)}>
        <AlertDialogContent
          onCloseAutoFocus={(event) => {
            // Cancelled, the focus goes back to the row's button; deleted, to the row now in its place.
            const opener = deleteOpener.current;
            deleteOpener.current = null;
            if (!opener || root.current?.querySelector(`[data-tx-id="${opener.id}"]`)) return;
            event.preventDefault();
            focusRowAction(opener);
          }}
        >
          <AlertDialogHeader>
            <AlertDialogTitle>{HUB.DELETE_TITLE}</AlertDialogTitle>
            <AlertDialogDescription>{HUB.DELETE_CONFIRM}</AlertDialogDescription>
          </AlertDialogHeader>
          {deleteError && (
            <p className="text-sm text-destructive" role="alert">
              {deleteError}
            </p>
          )}
          <AlertDialogFooter>
            <AlertDialogCancel>{HUB.CANCEL}</AlertDialogCancel>
            <Button variant="destructive" disabled={deleteBusy} onClick={() => void runDelete()}>
              {deleteBusy ? HUB.DELETING : HUB.DELETE}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}

const NONE: TransactionRecord[] = [];
