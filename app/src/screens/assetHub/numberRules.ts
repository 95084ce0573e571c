import { AMOUNT_RULES, PRICE_RULES, QUANTITY_RULES, type TypedNumberRules } from '../../lib/money/typedNumber';

/*
 * The number fields of the asset dialog. A field refuses a text that holds no number while it is being
 * typed, before the save can: it names it in the words of the save's own check of that field, so the
 * user reads the same message whichever of the two caught it.
 */
export const HUB_NUMBER_RULES = {
  valuation: { ...PRICE_RULES, notANumber: 'Nieprawidłowy format kwoty (np. 650000 lub 650000.50)' },
  dividendPerShare: { example: '2,40', notANumber: 'Podaj kwotę na akcję, np. 2,40 lub zostaw puste' },
  dividend: { ...AMOUNT_RULES, notANumber: 'Podaj kwotę, np. 12,50' },
  quantity: { ...QUANTITY_RULES, notANumber: 'Nieprawidłowa ilość (musi być > 0)' },
  price: { ...PRICE_RULES, notANumber: 'Nieprawidłowa cena' },
  editDividend: { ...PRICE_RULES, notANumber: 'Podaj kwotę, np. 12,50' },
  editQuantity: { ...QUANTITY_RULES, notANumber: 'Nieprawidłowa ilość' },
  editAdjustment: { ...QUANTITY_RULES, allowNegative: true, notANumber: 'Nieprawidłowa ilość' },
  fee: { ...PRICE_RULES, notANumber: 'Nieprawidłowa prowizja' },
} as const satisfies Record<string, TypedNumberRules>;
