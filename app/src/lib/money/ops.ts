import type { OpSignature } from '../../core/ops';
import type { DecimalText, Factor, MoneyFacts, MoneyJSON } from './money';

type Pair = { a: MoneyJSON; b: MoneyJSON };

/** Exact decimal money; failures answer `money` with the English message. */
export interface MoneyOps {
  'money.make': OpSignature<{ amount: Factor; currency: string }, MoneyJSON>;
  'money.add': OpSignature<Pair, MoneyJSON>;
  'money.subtract': OpSignature<Pair, MoneyJSON>;
  'money.multiply': OpSignature<{ money: MoneyJSON; factor: Factor }, MoneyJSON>;
  'money.divide': OpSignature<{ money: MoneyJSON; divisor: Factor }, MoneyJSON>;
  'money.convertTo': OpSignature<{ money: MoneyJSON; targetCurrency: string; rate: Factor }, MoneyJSON>;
  'money.compare': OpSignature<Pair, -1 | 0 | 1>;
  'money.describe': OpSignature<{ money: MoneyJSON; places?: number }, MoneyFacts>;
  'money.toMajorUnit': OpSignature<{ amount: Factor; currency: string }, MoneyJSON>;
  'money.majorCurrencyOf': OpSignature<{ code: string }, string | null>;
  'money.heldCurrencyCode': OpSignature<{ code: string }, string>;
  'money.minorUnitCurrencies': OpSignature<Record<string, never>, Record<string, string>>;
  /** The benchmark loop of the WebAssembly build, the same as the native one. */
  'money.decimalLoop': OpSignature<{ operation: 'add' | 'multiply' | 'divide' | 'mix'; iterations: number }, DecimalText>;
  /** The positions the benchmark's money mix runs over. */
  'money.mixPositions': OpSignature<Record<string, never>, { quantity: string; price: string; rate: string }[]>;
}
