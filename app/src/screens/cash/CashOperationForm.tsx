import { useMemo, useState, type FormEvent } from 'react';
import type { TransactionRecord } from '../../lib/db/schema';
import { getRelataDb, parseIsoDate, todayLocal } from '../../lib/db';
import { listedId } from '../../lib/accounts/accounts';
import { useAccounts, useSubPortfolios } from '../../lib/accounts/hooks';
import { AMOUNT_RULES, readTypedNumber } from '../../lib/money/typedNumber';
import { addCashOperation, updateCashOperation, type CashOperationValues } from '../../lib/cash/cash';
import { Button } from '../../ui/kit/Button';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { showAndFocusFirstInvalid } from '../../ui/focusFirstInvalid';
import { CASH_FORM_TEXTS as T } from './texts';

export interface CashOperationFormProps {
  type?: 'DEPOSIT' | 'WITHDRAWAL';
  editing?: TransactionRecord;
  onBeforeSave?: (values: CashOperationValues) => boolean | Promise<boolean>;
  onSuccess?: (message: string) => void;
  onError?: (message: string) => void;
  /** Called at every edit of a field: a message the owner shows of an earlier save is then out of date. */
  onEdited?: () => void;
}

const IKE_LIKE = new Set(['IKE', 'IKZE']);
const utcDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : T.SAVE_ERROR);

/** Records a new deposit or withdrawal, or edits one. */
export function CashOperationForm({ type = 'DEPOSIT', editing, onBeforeSave, onSuccess, onError, onEdited }: CashOperationFormProps) {
  const kind = editing ? (editing.type as 'DEPOSIT' | 'WITHDRAWAL') : type;
  const withdrawal = kind === 'WITHDRAWAL';
  const { accounts, loading } = useAccounts();
  const { subPortfolios, loading: subPortfoliosLoading } = useSubPortfolios();
  const eligible = useMemo(
    () => accounts.filter((a) => a.type !== 'LIABILITY' && !(withdrawal && IKE_LIKE.has(a.type))),
    [accounts, withdrawal],
  );
  const [chosenAccount, setAccountId] = useState(editing?.accountId ?? '');
  const [typedAmount, setAmount] = useState<string | null>(null);
  const [date, setDate] = useState(editing ? utcDay(editing.date) : todayLocal());
  const [chosenSub, setSubPortfolioId] = useState(editing?.subPortfolioId ?? '');
  const subPortfolioId = listedId(chosenSub, subPortfolios, subPortfoliosLoading);
  const [notes, setNotes] = useState(editing?.notes ?? '');
  const [saving, setSaving] = useState(false);
  // An amount the save refused (not above zero): the field is marked until it changes.
  const [amountRefused, setAmountRefused] = useState(false);
  // A date the save refused (a cleared or half-typed date field): marked until it changes.
  const [dateRefused, setDateRefused] = useState(false);
  const accountId =
    listedId(chosenAccount, accounts, loading) || (eligible.find((a) => a.type === 'CASH') ?? eligible[0])?.id || '';
  // An edit starts from the absolute cash effect of the edited row on its account.
  const initialAmount = useMemo(() => {
    if (!editing) return '';
    const own = accounts.find((a) => a.id === editing.accountId);
    if (!own) return '';
    try {
      const effect = getRelataDb().call('valuation.cashEffect', { transaction: editing, account: own });
      return effect ? String(Math.abs(Number(effect.amount))) : '';
    } catch {
      return String(editing.price);
    }
  }, [editing, accounts]);
  const amount = typedAmount ?? initialAmount;

  const account = accounts.find((a) => a.id === accountId);
  const currency = account?.currency ?? 'PLN';
  const hasIkeLike = accounts.some((a) => IKE_LIKE.has(a.type));

  const chooseAccount = (id: string) => {
    const next = accounts.find((a) => a.id === id);
    if (editing && next && account && next.currency !== account.currency) setAmount('');
    setAccountId(id);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!accountId || !amount) return;
    // The field names what is wrong with a text that is no amount; nothing is saved.
    const typed = readTypedNumber(amount, AMOUNT_RULES);
    if (!typed.ok) return;
    if (!(typed.number > 0)) {
      // The message is announced where the form's owner shows it; the focus goes to the field it names.
      onError?.(T.AMOUNT_POSITIVE);
      showAndFocusFirstInvalid(() => setAmountRefused(true), event.currentTarget as HTMLFormElement);
      return;
    }
    // The date field gives an empty text when cleared; 30 February is no calendar day either.
    if (Number.isNaN(parseIsoDate(date))) {
      // Refused here rather than by the save, so the focus goes to the date field, not the button.
      onError?.(T.INVALID_DATE);
      showAndFocusFirstInvalid(() => setDateRefused(true), event.currentTarget as HTMLFormElement);
      return;
    }
    const values: CashOperationValues = {
      accountId,
      amount: typed.value,
      date,
      subPortfolioId: subPortfolioId || null,
      notes: notes.trim() ? notes : null,
    };
    setSaving(true);
    try {
      if (editing) {
        if (onBeforeSave && !(await onBeforeSave(values))) return;
        await updateCashOperation(editing.id, values);
        onSuccess?.(`${withdrawal ? T.WITHDRAWAL : T.DEPOSIT} zmieniona`);
      } else {
        const saved = await addCashOperation(kind, values);
        onSuccess?.(`${withdrawal ? T.WITHDRAWAL : T.DEPOSIT} ${saved.price.toFixed(2)} ${saved.currency} zapisana`);
        setAmount('');
        setNotes('');
        setSubPortfolioId('');
      }
    } catch (error) {
      onError?.(messageOf(error));
    } finally {
      setSaving(false);
    }
  };

  if (loading) return <p className="text-sm text-muted-foreground">{T.LOADING_ACCOUNTS}</p>;
  if (eligible.length === 0)
    return <p className="text-sm text-muted-foreground">{withdrawal ? T.NO_ACCOUNTS_WITHDRAWAL : T.NO_ACCOUNTS_DEPOSIT}</p>;

  return (
    <form className="space-y-3" onSubmit={(e) => void submit(e)} onChange={() => onEdited?.()} data-testid="cash-operation-form">
      <div className="rounded-md bg-muted px-3 py-2 text-sm font-semibold">{withdrawal ? T.WITHDRAWAL : T.DEPOSIT}</div>
      <div className="space-y-1">
        <Label htmlFor="cash-account">{T.ACCOUNT}</Label>
        <Select id="cash-account" value={accountId} onChange={(e) => chooseAccount(e.target.value)} disabled={saving}>
          {eligible.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name} · {a.type} ({a.currency})
            </option>
          ))}
        </Select>
      </div>
      {withdrawal && hasIkeLike && <p className="text-xs text-muted-foreground">{T.IKE_HIDDEN}</p>}
      {account && IKE_LIKE.has(account.type) && <p className="text-xs text-muted-foreground">{T.IKE_LIMIT}</p>}
      <div className="grid gap-3 sm:grid-cols-2">
        <div className="space-y-1">
          <Label htmlFor="cash-amount">{T.AMOUNT.replace('{currency}', currency)}</Label>
          <DecimalInput
            id="cash-amount"
            rules={AMOUNT_RULES}
            placeholder="0.00"
            value={amount}
            aria-invalid={amountRefused || undefined}
            onChange={(e) => {
              setAmount(e.target.value);
              setAmountRefused(false);
            }}
            disabled={saving}
          />
        </div>
        <div className="space-y-1">
          <Label htmlFor="cash-date">{T.DATE}</Label>
          <Input
            id="cash-date"
            type="date"
            value={date}
            aria-invalid={dateRefused || undefined}
            onChange={(e) => {
              setDate(e.target.value);
              setDateRefused(false);
            }}
            disabled={saving}
          />
        </div>
      </div>
      <div className="space-y-1">
        <Label htmlFor="cash-sub">{T.SUB_PORTFOLIO}</Label>
        <Select id="cash-sub" value={subPortfolioId} onChange={(e) => setSubPortfolioId(e.target.value)} disabled={saving}>
          <option value="">{T.NO_SUB_PORTFOLIO}</option>
          {subPortfolios.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </Select>
      </div>
      <div className="space-y-1">
        <Label htmlFor="cash-notes">{T.NOTES}</Label>
        <Input
          id="cash-notes"
          placeholder={T.NOTES_PLACEHOLDER}
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
          disabled={saving}
        />
      </div>
      <Button type="submit" disabled={saving || !accountId || !amount || !readTypedNumber(amount, AMOUNT_RULES).ok}>
        {saving ? T.SAVING : editing ? T.SAVE_EDIT : withdrawal ? T.SAVE_WITHDRAWAL : T.SAVE_DEPOSIT}
      </Button>
    </form>
  );
}
