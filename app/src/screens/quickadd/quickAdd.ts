import {
  assets,
  getRelataDb,
  historyCutoffDate,
  localOffsetMinutes,
  marketCache,
  parseIsoDate,
  relataMutate,
  subPortfolios,
  todayLocal,
  type AssetRecord,
  type AssetType,
  type ManagementMode,
  type TransactionRecord,
} from '../../lib/db';
import { savePurchaseWithFunding, type FundingChoice, type FundingPlan, type PurchaseInput } from '../../lib/funding/funding';
import type { SearchHit } from '../../lib/market/marketData';
import { Money } from '../../lib/money/money';
import { numberAsTyped } from '../../lib/money/typedNumber';
import { currentFxRate } from '../../lib/prices/quotes';
import {
  resolvePurchasePrice,
  type PriceLookups,
  type ResolvedPurchasePrice,
} from '../../lib/quickadd/purchasePrice';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { UI_TEXTS, fillText } from '../../ui/texts';
import type { ManualEntryType } from './schemas';

/*
 * The writes of quick add. A purchase lands whole or not at all: the new asset, the purchase, its
 * funding deposit and the cached live price are written in one transaction.
 */

const FUNDING = UI_TEXTS.PL.FUNDING;

export type QuickAddOutcome = { status: 'saved'; message: string } | { status: 'shortfall'; shortfall: MoneyJson };

export interface MarketPurchaseInput {
  accountId: string;
  /** The chosen sub-portfolio, or empty. */
  subPortfolioId: string;
  ticker: string;
  quantity: number;
  purchaseDate: string;
  /** The typed price as a decimal text (comma already read as the point), or null. */
  price: string | null;
  /** The instrument found by the search, or the one typed by hand; null when neither. */
  hit: SearchHit | null;
  copyClassification: boolean;
  external: boolean;
  topUp: boolean;
  now: number;
  lookups?: PriceLookups;
}

export interface ManualEntryInput {
  accountId: string;
  subPortfolioId: string;
  name: string;
  assetType: ManualEntryType;
  /** The value as a decimal text. */
  value: string;
  currency: string;
  external: boolean;
  topUp: boolean;
  now: number;
  /** Today's NBP rate of a foreign currency; tests replace it. */
  rateOf?: (currency: string) => Promise<string>;
}

/** The currency of an instrument: its cached price's, else the stored asset's, else the hit's. */
export function instrumentCurrency(ticker: string, hit: Pick<SearchHit, 'currency'> | null): string | null {
  const db = getRelataDb();
  const cached = db.first(marketCache, { ticker });
  if (cached) return cached.currency;
  const stored = db.first(assets, { ticker });
  if (stored) {
    const currency = stored.metadata?.currency;
    return typeof currency === 'string' && currency !== '' ? currency : null;
  }
  return hit?.currency || null;
}

/** The management mode of the asset with this ticker; `NEW` when there is none or the read fails. */
export function managementModeOf(ticker: string): ManagementMode | 'NEW' {
  try {
    return getRelataDb().first(assets, { ticker })?.managementMode ?? 'NEW';
  } catch {
    return 'NEW';
  }
}

const isKnownMode = (mode: unknown): mode is ManagementMode => mode === 'GLOBAL' || mode === 'GRANULAR';

/** A price rounded half up to at most 6 decimals, without trailing zeros (pence stay pence). */
const priceText = (price: string): string => {
  const fixed = roundHalfUp(price, 6);
  return fixed.includes('.') ? fixed.replace(/\.?0+$/, '') : fixed;
};

const shortfallText = (shortfall: MoneyJson): string =>
  fillText(FUNDING.SHORTFALL, { amount: Money.fromJSON(shortfall).format() });

const choiceOf = (external: boolean, topUp: boolean): FundingChoice => ({
  funding: external ? 'EXTERNAL' : 'ACCOUNT_CASH',
  topUp,
});

const noteTime = (now: number) => new Date(now).toLocaleString();

function planFunding(purchase: Partial<TransactionRecord>, choice: FundingChoice, asset: Partial<AssetRecord>, now: number) {
  return getRelataDb().call('funding.plan', {
    purchase: { ...purchase, type: 'BUY' },
    choice,
    now,
    asset: asset as AssetRecord,
  }) as FundingPlan;
}

/** A new id for the ticker of a manual entry: 24 characters from the secure random source. */
function newTextId(): string {
  const alphabet = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  let id = '';
  for (const byte of bytes) id += alphabet.charAt(byte % 36);
  return id;
}

/**
 * The chosen sub-portfolio may have been deleted (in another window) since the form listed it: an
 * asset assigned to it would sit in no basket and not among the unassigned ones either.
 */
function requireSubPortfolio(db: { first: ReturnType<typeof getRelataDb>['first'] }, id: string | null): void {
  if (id !== null && !db.first(subPortfolios, { id })) throw new Error('Nie znaleziono sub-portfela.');
}

function writeFailedOn(plan: FundingPlan): void {
  if (plan.status === 'shortfall') throw new Error(shortfallText(plan.shortfall));
}

/** Neither an asset nor a hit has the ticker: the user picks another or types it by hand. */
export class InstrumentNotFoundError extends Error {
  constructor() {
    super('Nie znaleziono instrumentu — wybierz go z listy albo użyj „Dodaj ticker ręcznie”');
    this.name = 'InstrumentNotFoundError';
  }
}

/** The purchase of a quoted instrument; the asset is created first when no asset has the ticker. */
export async function saveMarketPurchase(input: MarketPurchaseInput): Promise<QuickAddOutcome> {
  const { ticker, now } = input;
  const stored = getRelataDb().first(assets, { ticker }) ?? null;
  const hit = input.hit;
  if (!stored && !hit) throw new InstrumentNotFoundError();

  const knownCurrency = instrumentCurrency(ticker, hit);
  // A `PurchasePriceError` reaches the form, which shows it and may focus the price field.
  const resolved: ResolvedPurchasePrice = await resolvePurchasePrice(
    ticker,
    input.purchaseDate,
    input.price,
    knownCurrency,
    hit,
    { now, lookups: input.lookups },
  );

  const mode = stored?.managementMode;
  const chosenSub = input.subPortfolioId || null;
  const purchase: PurchaseInput = {
    assetId: stored?.id ?? '',
    accountId: input.accountId,
    type: 'BUY',
    date: parseIsoDate(input.purchaseDate),
    quantity: input.quantity,
    price: Number(resolved.price),
    currency: resolved.currency,
    fxRate: Number(resolved.fxRate),
    fee: 0,
    notes: `Quick Add - ${noteTime(now)}`,
    subPortfolioId: mode === 'GRANULAR' ? chosenSub : null,
    createdAt: now,
    updatedAt: now,
  };
  const choice = choiceOf(input.external, input.topUp);
  const planAsset: Partial<AssetRecord> =
    stored && isKnownMode(mode)
      ? stored
      : {
          id: stored?.id ?? '',
          ticker,
          name: stored?.name ?? hit?.name ?? ticker,
          type: (stored?.type ?? hit?.type) as AssetType,
          managementMode: 'GLOBAL',
          subPortfolioId: chosenSub,
        };
  const plan = planFunding(purchase, choice, planAsset, now);
  if (plan.status === 'shortfall') return { status: 'shortfall', shortfall: plan.shortfall };

  await relataMutate((db) => {
    const assigned = !stored || !isKnownMode(stored.managementMode);
    if (assigned) requireSubPortfolio(db, chosenSub);
    let asset = stored;
    if (!asset) {
      const newHit: SearchHit = {
        ...hit!,
        currency: hit!.currency || resolved.currency,
        dimensions: hit!.source === 'catalog' && input.copyClassification ? hit!.dimensions : undefined,
      };
      if (newHit.dimensions === undefined) delete newHit.dimensions;
      asset = db.call('market.saveExternalAsset', { hit: newHit, now });
    }
    if (assigned) db.update(assets, { id: asset.id }, { subPortfolioId: chosenSub });
    writeFailedOn(savePurchaseWithFunding(db, { ...purchase, assetId: asset.id }, choice, now));
    if (resolved.live) {
      // Written only with the purchase: a failed purchase leaves the cache as it was. An existing
      // row keeps its quote day and source, which the history and the price status read.
      const cached = { price: Number(resolved.price), currency: resolved.currency, timestamp: now };
      if (db.first(marketCache, { ticker })) db.update(marketCache, { ticker }, cached);
      else db.insert(marketCache, { ticker, ...cached });
    }
  });

  let message = `Dodano ${numberAsTyped(input.quantity)} ${ticker} po ${priceText(resolved.price)} ${resolved.currency}`;
  if (resolved.closeDate && resolved.closeDate !== input.purchaseDate)
    message += ` (zamknięcie z ${resolved.closeDate})`;
  return { status: 'saved', message };
}

export const MANUAL_VALUE_NOT_POSITIVE = 'Wartość musi być większa od zera';
/** A manual entry's value, as a decimal text, is above zero. */
export const isPositiveValue = (value: string): boolean => Number(value) > 0;

/** A hand-valued asset or liability with its purchase, price row and funding, in one transaction. */
export async function saveManualEntry(input: ManualEntryInput): Promise<QuickAddOutcome> {
  const { now, currency } = input;
  // A manual price is a positive close (the price write refuses zero in its own words): said here
  // in the user's language, before anything is fetched or written.
  if (!isPositiveValue(input.value)) throw new Error(MANUAL_VALUE_NOT_POSITIVE);
  // The rate is PLN per unit: an entry in a foreign currency is written at today's NBP rate.
  let fxRate = 1;
  if (currency !== 'PLN') {
    try {
      fxRate = Number(await (input.rateOf ?? ((c: string) => currentFxRate(c)))(currency));
    } catch (error) {
      console.error('Quick Add FX lookup failed:', error);
      throw new Error(`Brak kursu NBP ${currency} — nie zapisano transakcji`);
    }
  }
  const ticker = `MANUAL_${newTextId()}`;
  const chosenSub = input.subPortfolioId || null;
  const purchase: PurchaseInput = {
    assetId: '',
    accountId: input.accountId,
    type: 'BUY',
    date: now,
    quantity: 1,
    price: Number(input.value),
    currency,
    fxRate,
    fee: 0,
    notes: `Wpis ręczny - ${noteTime(now)}`,
    subPortfolioId: null,
    createdAt: now,
    updatedAt: now,
  };
  const choice = choiceOf(input.external, input.topUp);
  const planAsset: Partial<AssetRecord> = {
    id: '',
    ticker,
    name: input.name,
    type: input.assetType,
    managementMode: 'GLOBAL',
    subPortfolioId: chosenSub,
  };
  const plan = planFunding(purchase, choice, planAsset, now);
  if (plan.status === 'shortfall') return { status: 'shortfall', shortfall: plan.shortfall };

  await relataMutate((db) => {
    requireSubPortfolio(db, chosenSub);
    const asset = db.insert(assets, {
      ticker,
      name: input.name,
      type: input.assetType,
      subPortfolioId: chosenSub,
      managementMode: 'GLOBAL',
      metadata: { isManual: true, currency },
      createdAt: now,
      updatedAt: now,
    });
    db.call('valuation.saveManualPrice', {
      ticker,
      date: todayLocal(now),
      close: { amount: input.value, currency },
      now,
      localOffsetMinutes: localOffsetMinutes(now),
    });
    writeFailedOn(savePurchaseWithFunding(db, { ...purchase, assetId: asset.id }, choice, now));
  });
  return { status: 'saved', message: `Dodano wpis ręczny: ${input.name} (${twoDecimals(input.value)} ${currency})` };
}

/**
 * A non-negative decimal text without an exponent: the core writes a very small or very large
 * decimal as "1e-7" or "1.5e+25", which the digits below could not be read from.
 */
function withoutExponent(text: string): string {
  const match = /^(\d*)(?:\.(\d*))?[eE]([+-]?\d+)$/.exec(text);
  if (!match) return text;
  const [, whole = '', fraction = '', exponent = '0'] = match;
  const digits = whole + fraction;
  const point = whole.length + Number(exponent);
  if (point <= 0) return `0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return digits + '0'.repeat(point - digits.length);
  return `${digits.slice(0, point)}.${digits.slice(point)}`;
}

/** A non-negative decimal text rounded half up to exactly `places` decimals. */
export function roundHalfUp(text: string, places: number): string {
  const [whole = '0', fraction = ''] = withoutExponent(text).split('.');
  let units = BigInt((whole || '0') + fraction.slice(0, places).padEnd(places, '0'));
  if (fraction.charAt(places) >= '5') units += 1n;
  if (places === 0) return units.toString();
  const digits = units.toString().padStart(places + 1, '0');
  return `${digits.slice(0, -places)}.${digits.slice(-places)}`;
}

export const twoDecimals = (text: string): string => roundHalfUp(text, 2);

/** True when the purchase date is before the history cut-off day (priced by that day's close). */
export const isPastPurchase = (purchaseDate: string, now: number = Date.now()): boolean =>
  purchaseDate < historyCutoffDate(now);
