import type { AccountRecord, AccountType, RetirementLimitKind } from '../../../lib/db/schema';
import { typedNumbersRead, type TypedNumberRules } from '../../../lib/money/typedNumber';
import type { AccountInput, LimitInput, RetirementLimit, ValidationResult } from '../../../lib/accounts/accounts';

export interface AccountFormState {
  name: string;
  institution: string;
  type: AccountType;
  currency: string;
  ikzeBusiness: boolean;
  okiLimit: string;
  /** Limit texts as typed; a kind the user has not typed in is absent. */
  limits: Partial<Record<RetirementLimitKind, string>>;
}

export const ACCOUNT_FORM_DEFAULTS: AccountFormState = {
  name: '',
  institution: '',
  type: 'REGULAR',
  currency: 'PLN',
  ikzeBusiness: false,
  okiLimit: '',
  limits: {},
};

export const ACCOUNT_TYPE_ORDER: readonly AccountType[] = ['IKE', 'IKZE', 'OKI', 'REGULAR', 'CASH', 'LIABILITY'];

export function limitKindsForType(type: AccountType): RetirementLimitKind[] {
  if (type === 'IKE') return ['IKE'];
  if (type === 'IKZE') return ['IKZE', 'IKZE_BUSINESS'];
  return [];
}

export function limitLabel(kind: RetirementLimitKind, year: number): string {
  if (kind === 'IKE') return `Limit wpłat IKE na ${year} (zł)`;
  if (kind === 'IKZE') return `Limit IKZE na ${year} (zł)`;
  return `Limit IKZE — działalność gospodarcza na ${year} (zł)`;
}

export type BadgeVariant = 'default' | 'secondary' | 'destructive' | 'outline';

export function accountTypeBadgeVariant(type: AccountType): BadgeVariant {
  if (type === 'IKE' || type === 'OKI') return 'default';
  if (type === 'IKZE') return 'secondary';
  if (type === 'LIABILITY') return 'destructive';
  return 'outline';
}

/** The limit fields take whole złoty and grosze, as their saved check does. */
export const LIMIT_RULES: TypedNumberRules = { maxDecimals: 2, notANumber: 'Podaj kwotę w złotych, np. 28260 lub 9388,80' };
export const OKI_LIMIT_RULES: TypedNumberRules = { maxDecimals: 2, notANumber: 'Podaj kwotę w złotych, np. 120000 lub 120000,50' };

/** No limit field of the form's type shows a message of its own: only then does the form go to the core. */
export const limitTextsRead = (form: AccountFormState): boolean =>
  typedNumbersRead(
    ...limitKindsForType(form.type).map((kind) => [form.limits[kind] ?? '', LIMIT_RULES] as const),
    [form.type === 'OKI' ? form.okiLimit : '', OKI_LIMIT_RULES],
  );

export const withComma = (decimal: string): string => decimal.replace('.', ',');

/** The stored limit of the kind for the current year, if there is one. */
export const currentLimit = (stored: readonly RetirementLimit[], kind: RetirementLimitKind, year: number) =>
  stored.find((limit) => limit.kind === kind && limit.year === year);

/** The form filled from a stored account: limits untyped, so the inputs show the stored amounts. */
export function formFromAccount(account: AccountRecord): AccountFormState {
  return {
    name: account.name,
    institution: account.institution,
    type: account.type,
    currency: account.currency,
    ikzeBusiness: account.ikzeBusiness === 1,
    okiLimit: account.okiLimit === null ? '' : withComma(account.okiLimit),
    limits: {},
  };
}

/** What the hooks receive; the OKI limit only for an OKI account, so an edit leaves it otherwise untouched. */
export function accountInputOf(form: AccountFormState): AccountInput {
  return {
    name: form.name,
    institution: form.institution,
    type: form.type,
    currency: form.currency,
    ikzeBusiness: form.ikzeBusiness,
    ...(form.type === 'OKI' ? { okiLimit: form.okiLimit } : {}),
  };
}

/**
 * The limits the user actually changed: typed, not blank, and not the stored current-year amount.
 * Emptying an input therefore never removes a stored limit.
 */
export function changedLimits(form: AccountFormState, stored: readonly RetirementLimit[], year: number): LimitInput[] {
  const changes: LimitInput[] = [];
  for (const kind of limitKindsForType(form.type)) {
    const text = form.limits[kind];
    if (text === undefined || text.trim() === '') continue;
    const current = currentLimit(stored, kind, year);
    if (current && withComma(current.amount) === text) continue;
    changes.push({ kind, amount: text });
  }
  return changes;
}

/** What the account dialog shows: the general message and the messages of single fields. */
export interface AccountFormMessages {
  error: string | null;
  fieldErrors: Record<string, string>;
}

/**
 * The messages once the user has changed the form, given the form checked again: a field's message
 * goes as soon as the field is valid (and with it the general message that repeated it), a field
 * still invalid keeps its message, brought up to date. No new message appears before the next save,
 * and a message that was no field's (a failed write) stays until then.
 */
export function messagesAfterChange(shown: AccountFormMessages, check: ValidationResult): AccountFormMessages {
  const fields = Object.keys(shown.fieldErrors);
  if (fields.length === 0) return shown;
  const now = check.ok ? {} : check.fieldErrors;
  const fieldErrors: Record<string, string> = {};
  for (const field of fields) if (now[field]) fieldErrors[field] = now[field];
  const wasFieldMessage = shown.error !== null && Object.values(shown.fieldErrors).includes(shown.error);
  if (!wasFieldMessage) return { error: shown.error, fieldErrors };
  // The general message is the first field message still standing, in the order the check gives them.
  const first = Object.keys(now).find((field) => field in fieldErrors);
  return { error: (first && fieldErrors[first]) || null, fieldErrors };
}

/**
 * What a refused save said of fields that the form's own check passes: a name a stored account or
 * sub-portfolio already has, a new name for the general account. The check cannot say it again after
 * a change, so each of these messages stands while its field still holds the value refused.
 */
export interface Refusal<F> {
  form: F;
  fieldErrors: Record<string, string>;
}

/** The refusal of a save of `form`: the field messages of `refused` that the form's own check (`checked`) does not give. */
export function refusalOf<F>(form: F, refused: Record<string, string> | undefined, checked: Record<string, string>): Refusal<F> {
  const fieldErrors: Record<string, string> = {};
  for (const [field, message] of Object.entries(refused ?? {})) if (!(field in checked)) fieldErrors[field] = message;
  return { form, fieldErrors };
}

/** The check of the changed form, with the refusal's messages of the fields that still hold the value refused. */
export function checkWithRefusal<F extends object>(check: ValidationResult, refusal: Refusal<F> | null, form: F): ValidationResult {
  if (!refusal) return check;
  const was = refusal.form as Record<string, unknown>;
  const now = form as Record<string, unknown>;
  const standing: Record<string, string> = {};
  for (const [field, message] of Object.entries(refusal.fieldErrors))
    if (field in now && now[field] === was[field]) standing[field] = message;
  if (Object.keys(standing).length === 0) return check;
  return check.ok
    ? { ok: false, error: '', fieldErrors: standing }
    : { ok: false, error: check.error, fieldErrors: { ...standing, ...check.fieldErrors } };
}
