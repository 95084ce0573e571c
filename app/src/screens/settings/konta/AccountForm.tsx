import { useId } from 'react';
import type { AccountType } from '../../../lib/db/schema';
import type { RetirementLimit } from '../../../lib/accounts/accounts';
import { Money } from '../../../lib/money/money';
import { typedNumberMessage } from '../../../lib/money/typedNumber';
import { DecimalInput } from '../../../ui/kit/DecimalInput';
import { Input } from '../../../ui/kit/Input';
import { Label } from '../../../ui/kit/Label';
import { Select } from '../../../ui/kit/Select';
import {
  ACCOUNT_TYPE_ORDER,
  currentLimit,
  limitKindsForType,
  LIMIT_RULES,
  limitLabel,
  OKI_LIMIT_RULES,
  withComma,
  type AccountFormState,
} from './accountForm';

export interface AccountFormProps {
  form: AccountFormState;
  onChange: (next: AccountFormState) => void;
  error: string | null;
  fieldErrors: Record<string, string>;
  storedLimits: readonly RetirementLimit[];
  year: number;
}

function otherYearPlaceholder(stored: readonly RetirementLimit[], kind: string, year: number): string {
  const other = stored.find((limit) => limit.kind === kind && limit.year !== year);
  if (!other) return 'np. 28260';
  return `${other.year}: ${Money.fromDecimal(other.amount, 'PLN').format()}`;
}

/** The fields of an account; limit inputs show the stored current-year amount until the user types. */
export function AccountForm({ form, onChange, error, fieldErrors, storedLimits, year }: AccountFormProps) {
  const id = useId();
  const set = (changes: Partial<AccountFormState>) => onChange({ ...form, ...changes });
  const kinds = limitKindsForType(form.type);
  const okiMessage = typedNumberMessage(form.okiLimit, OKI_LIMIT_RULES) ? undefined : fieldErrors.okiLimit;
  const shown = new Set([...kinds.map((kind) => fieldErrors[kind]), fieldErrors.okiLimit].filter(Boolean));
  const generalShown = error !== null && !shown.has(error);
  // A field whose message has no place of its own is marked invalid and, when its message is the one
  // shown at the bottom, described by it: a refused save puts the focus on it, which reads the message.
  const marked = (field: string) => ({
    'aria-invalid': fieldErrors[field] ? true : undefined,
    'aria-describedby': generalShown && fieldErrors[field] === error ? `${id}-error` : undefined,
  });
  const fieldMessage = Object.values(fieldErrors).includes(error ?? '');
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={`${id}-name`}>Nazwa *</Label>
        <Input
          id={`${id}-name`}
          value={form.name}
          placeholder="np. mBank eMakler"
          {...marked('name')}
          onChange={(e) => set({ name: e.target.value })}
        />
      </div>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={`${id}-institution`}>Instytucja *</Label>
        <Input
          id={`${id}-institution`}
          value={form.institution}
          placeholder="np. mBank"
          {...marked('institution')}
          onChange={(e) => set({ institution: e.target.value })}
        />
      </div>
      <div className="grid grid-cols-2 gap-3">
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={`${id}-type`}>Typ *</Label>
          <Select id={`${id}-type`} value={form.type} {...marked('type')} onChange={(e) => set({ type: e.target.value as AccountType })}>
            {ACCOUNT_TYPE_ORDER.map((type) => (
              <option key={type} value={type}>
                {type}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={`${id}-currency`}>Waluta *</Label>
          <Input
            id={`${id}-currency`}
            value={form.currency}
            maxLength={3}
            placeholder="PLN"
            {...marked('currency')}
            onChange={(e) => set({ currency: e.target.value.toUpperCase() })}
          />
        </div>
      </div>
      {kinds.length > 0 && (
        <div className="flex flex-col gap-3 rounded-md border p-3">
          {kinds.map((kind) => {
            const current = currentLimit(storedLimits, kind, year);
            const value = form.limits[kind] ?? (current ? withComma(current.amount) : '');
            // A text that is no amount is named by the field itself; the saved check's message then waits.
            const message = typedNumberMessage(value, LIMIT_RULES) ? undefined : fieldErrors[kind];
            return (
              <div key={kind} className="flex flex-col gap-1.5">
                <Label htmlFor={`${id}-limit-${kind}`}>{limitLabel(kind, year)}</Label>
                <DecimalInput
                  id={`${id}-limit-${kind}`}
                  rules={LIMIT_RULES}
                  value={value}
                  placeholder={otherYearPlaceholder(storedLimits, kind, year)}
                  error={message}
                  onChange={(e) => set({ limits: { ...form.limits, [kind]: e.target.value } })}
                />
              </div>
            );
          })}
          {form.type === 'IKZE' && (
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={form.ikzeBusiness}
                onChange={(e) => set({ ikzeBusiness: e.target.checked })}
                className="size-4 accent-primary"
              />
              Prowadzę działalność gospodarczą (wyższy limit)
            </label>
          )}
          <p className="text-xs text-muted-foreground">Kwota limitu dotyczy wszystkich kont {form.type}.</p>
        </div>
      )}
      {form.type === 'OKI' && (
        <div className="flex flex-col gap-1.5 rounded-md border p-3">
          <Label htmlFor={`${id}-oki`}>Limit wartości OKI (PLN)</Label>
          <DecimalInput
            id={`${id}-oki`}
            rules={OKI_LIMIT_RULES}
            value={form.okiLimit}
            placeholder="np. 120000"
            error={okiMessage}
            onChange={(e) => set({ okiLimit: e.target.value })}
          />
          <p className="text-xs text-muted-foreground">
            Rebalansowanie nie dokupi ponad tę wartość; bez limitu konto nie dostaje dopłaty.
          </p>
        </div>
      )}
      {generalShown && (
        // A field's message is read with the field, which takes the focus; any other is announced.
        <p id={`${id}-error`} role={fieldMessage ? undefined : 'alert'} className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
