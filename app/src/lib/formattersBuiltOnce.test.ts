import { afterEach, beforeAll, expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../tests/helpers';

// Building an Intl formatter costs far more than using one: a ledger of ten thousand rows that built
// one per amount froze the page for a second. Every list format must build its formatter once.
const RealNumberFormat = Intl.NumberFormat;
const RealDateTimeFormat = Intl.DateTimeFormat;
const RealToLocaleDateString = Date.prototype.toLocaleDateString;
let built = 0;

function countBuilds() {
  built = 0;
  Intl.NumberFormat = function (...args: ConstructorParameters<typeof Intl.NumberFormat>) {
    built += 1;
    return new RealNumberFormat(...args);
  } as unknown as typeof Intl.NumberFormat;
  Intl.DateTimeFormat = function (...args: ConstructorParameters<typeof Intl.DateTimeFormat>) {
    built += 1;
    return new RealDateTimeFormat(...args);
  } as unknown as typeof Intl.DateTimeFormat;
  // A date's own locale text builds a formatter behind the scenes on every call.
  Date.prototype.toLocaleDateString = function (...args: Parameters<Date['toLocaleDateString']>) {
    built += 1;
    return RealToLocaleDateString.apply(this, args);
  };
}

afterEach(() => {
  Intl.NumberFormat = RealNumberFormat;
  Intl.DateTimeFormat = RealDateTimeFormat;
  Date.prototype.toLocaleDateString = RealToLocaleDateString;
});

let money: typeof import('./money/money');
let portfolio: typeof import('../screens/portfolio/format');
let dividends: typeof import('./dividends/format');

beforeAll(async () => {
  const { client } = await freshModules(new MemoryStorage());
  await client.loadCore();
  money = await import('./money/money');
  portfolio = await import('../screens/portfolio/format');
  dividends = await import('./dividends/format');
});

it('writes a long list of amounts, days and quantities with a formatter built once per kind, and writes them as before', () => {
  const rows = Array.from({ length: 200 }, (_, i) => i);
  const cases: [string, () => string[], string[]][] = [
    ['ledger amounts', () => rows.map((i) => portfolio.formatMoney({ amount: `${i}.5`, currency: i % 2 ? 'CHF' : 'USDT' })), ['0,50 USDT', '1,50\u00a0CHF']],
    ['money values', () => rows.map((i) => money.Money.fromString(`-${i}.25`, i % 2 ? 'EUR' : 'USDC').format()), ['-0,25 USDC', '-1,25\u00a0€']],
    ['dividend days', () => rows.map((i) => dividends.formatUtcDay(`2020-01-${String((i % 28) + 1).padStart(2, '0')}`)), ['1.01.2020', '2.01.2020']],
    ['dividend quantities', () => rows.map((i) => dividends.formatQuantity(`${i}.1234567`)), ['0,123457', '1,123457']],
  ];
  for (const [name, write, first] of cases) {
    countBuilds();
    const shown = write();
    expect({ name, first: shown.slice(0, 2), fewBuilt: built <= 3 }).toEqual({ name, first, fewBuilt: true });
  }
});
