import { z } from 'zod';
import { PRICEABLE_ASSET_TYPES, todayLocal, type AssetType } from '../../lib/db';
import { plainTypedNumber, PRICE_RULES } from '../../lib/money/typedNumber';

/** The listing currency of an instrument typed by hand; "GBp" is pence. */
export const LISTING_CURRENCIES = ['PLN', 'USD', 'EUR', 'GBP', 'GBp', 'CHF', 'CZK'] as const;
/** The currency of a manual entry. */
export const MANUAL_ENTRY_CURRENCIES = ['PLN', 'USD', 'EUR', 'GBP', 'CHF', 'CZK'] as const;
export const MANUAL_ENTRY_TYPES = ['REAL_ESTATE', 'COMMODITY', 'CASH', 'LIABILITY'] as const;
export type ManualEntryType = (typeof MANUAL_ENTRY_TYPES)[number];

/** Short labels of the instrument types. */
export const ASSET_TYPE_SHORT_LABELS: Readonly<Record<(typeof PRICEABLE_ASSET_TYPES)[number], string>> = {
  STOCK: 'Akcje',
  BOND: 'Obligacje',
  ETF: 'ETF',
  CRYPTO: 'Krypto',
  COMMODITY: 'Surowce',
  REAL_ESTATE: 'Nieruchomości',
};

export const TICKER_PATTERN = /^[A-Z0-9][A-Z0-9._-]{0,19}$/;
export const TICKER_MESSAGE = 'Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)';
export const PRICE_TEXT_PATTERN = /^\d+(\.\d{1,10})?$/;
/** A typed amount as plain decimal text ("1 500,50" -> "1500.50"); a text that is no number stays for the pattern to refuse. */
const plainNumber = (text: string): string => plainTypedNumber(text, PRICE_RULES);

const dimensionsSchema = z
  .object({
    region: z.string().optional(),
    assetClass: z.string().optional(),
    marketType: z.string().optional(),
    sector: z.string().optional(),
    currency: z.string().optional(),
  })
  .optional();

const common = {
  accountId: z.string().min(1, 'Wybierz konto'),
  currency: z.string().default('PLN'),
  date: z.number().optional(),
  dimensions: dimensionsSchema,
};

/** A typed price: trimmed, empty counts as absent, read as the price and amount fields read a number. */
const priceText = z
  .preprocess(
    (value) => {
      if (typeof value !== 'string') return value;
      const trimmed = value.trim();
      return trimmed === '' ? undefined : plainNumber(trimmed);
    },
    z
      .string()
      .regex(PRICE_TEXT_PATTERN, 'Podaj cenę jako liczbę dodatnią (np. 150.25)')
      .refine((text) => Number(text) > 0, 'Cena musi być większa od 0')
      .optional(),
  )
  .optional();

export const marketPurchaseSchema = z.object({
  mode: z.literal('MARKET'),
  ...common,
  ticker: z.string().min(1, 'Podaj ticker'),
  quantity: z.number().gt(0, 'Ilość musi być większa od zera'),
  purchaseDate: z
    .string()
    .regex(/^\d{4}-\d{2}-\d{2}$/, 'Podaj datę zakupu')
    .refine((date) => date <= todayLocal(), 'Data zakupu nie może być z przyszłości')
    .default(() => todayLocal()),
  price: priceText,
});

export const manualEntrySchema = z.object({
  mode: z.literal('MANUAL'),
  ...common,
  name: z.string().min(1, 'Podaj nazwę'),
  assetType: z.enum(MANUAL_ENTRY_TYPES),
  manualPrice: z.preprocess(
    (value) => (typeof value === 'string' && value.trim() !== '' ? plainNumber(value.trim()) : value),
    z.string().regex(
      PRICE_TEXT_PATTERN,
      'Podaj kwotę jako liczbę dodatnią (np. 120000). Zobowiązania są odejmowane automatycznie.',
    ),
  ),
});

export const quickAddSchema = z.discriminatedUnion('mode', [marketPurchaseSchema, manualEntrySchema]);
export type QuickAddInput = z.infer<typeof quickAddSchema>;

export const manualTickerSchema = z.object({
  ticker: z
    .string()
    .transform((text) => text.trim().toUpperCase())
    .pipe(z.string().regex(TICKER_PATTERN, TICKER_MESSAGE)),
  type: z.enum(PRICEABLE_ASSET_TYPES, 'Wybierz typ instrumentu'),
  currency: z.enum(LISTING_CURRENCIES, 'Wybierz walutę notowania'),
});

export type ListingCurrency = (typeof LISTING_CURRENCIES)[number];
export type PriceableType = Extract<AssetType, (typeof PRICEABLE_ASSET_TYPES)[number]>;

/** The first issue's message of a failed validation. */
export function firstIssue(error: z.ZodError): string {
  return error.issues[0]?.message ?? 'Nieprawidłowe dane';
}
