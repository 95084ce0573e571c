/**
 * Polish nouns after a number take one of three forms: 1 konto, 2 konta (also 22, 103), 5 kont (also
 * 12–14, 0). The platform's plural rules pick the form, so no screen counts digits itself.
 */
export interface PluralForms {
  one: string;
  few: string;
  many: string;
}

const RULES = new Intl.PluralRules('pl-PL');

/** The form that stands after `count`; a fraction, which no count is, takes the `many` form. */
export function pluralForm(count: number, forms: PluralForms): string {
  const category = RULES.select(count);
  return category === 'one' || category === 'few' ? forms[category] : forms.many;
}

/** The count and its noun, as in "3 instrumenty". */
export function countOf(count: number, forms: PluralForms): string {
  return `${count} ${pluralForm(count, forms)}`;
}

/** Forms that several screens count. */
export const NOUNS = {
  instrument: { one: 'instrument', few: 'instrumenty', many: 'instrumentów' },
  row: { one: 'wiersz', few: 'wiersze', many: 'wierszy' },
  payment: { one: 'wypłata', few: 'wypłaty', many: 'wypłat' },
} as const satisfies Record<string, PluralForms>;
