// Times the WebAssembly build of the core under Node on the same operations and image as the native
// benchmark: open-and-migrate (the opening includes SQLite's quick check), the quick check alone,
// export, the decimal loops of BM_Decimal and BM_DecimalMix beside decimal.js doing the same work
// (configured as the core's decimal: 20 significant digits, half up), and the cost of one core call,
// and the bond valuation of BM_BondValuation.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { aim, loadWasmCore, machine, root } from './wasm-core.mjs';

const imagePath = process.argv[2] ?? resolve(root, 'build/bench-image.db');
const image = readFileSync(imagePath);
const { m, take, call, open } = await loadWasmCore();

function openAndMigrate() {
  open(image);
  call('db.migrate', {});
  call('db.seedAssets', { now: 1765000000000 });
  call('db.ensureDefaultAccount', { now: 1765000000000 });
}

// What a save asks of the engine: the image, lent without a copy.
function exportOnly() {
  take(m._vx_export());
  m._vx_release_export();
}

// The same and the page's one copy out of the module (a fresh 15 MB buffer, as every save makes).
function exportImage() {
  const { ptr, len } = take(m._vx_export());
  const copy = m.HEAPU8.slice(ptr, ptr + len);
  m._vx_release_export();
  return copy;
}

// As the page saves: the copy goes into the buffer of the save before.
let spare = new Uint8Array(0);
function exportIntoSpare() {
  const { ptr, len } = take(m._vx_export());
  if (spare.length < len) spare = new Uint8Array(len);
  spare.set(m.HEAPU8.subarray(ptr, ptr + len));
  m._vx_release_export();
}

// With `perRun`, the median is also given per operation, and with `aimMs` whether that is within the aim.
function measure(name, fn, runs = 20, perRun = 0, aimMs = null) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const each = perRun ? `   ${((median * 1e6) / perRun).toFixed(0)} ns per operation` : '';
  const spread = `min ${times[0].toFixed(2)} ms   max ${times.at(-1).toFixed(2)} ms`;
  const within = aimMs === null ? '' : `, ${aim(median / perRun, aimMs)}`;
  console.log(`${name.padEnd(28)} median ${median.toFixed(2)} ms   ${spread}   (${runs} runs)${each}${within}`);
}

// Median, fastest and slowest of `runs` timed runs, in nanoseconds per operation.
function timeEach(fn, runs, perRun) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(((performance.now() - t0) * 1e6) / perRun);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], min: times[0], max: times[times.length - 1] };
}
const show = (name, t, runs) =>
  console.log(
    `${name.padEnd(28)} median ${t.median.toFixed(1).padStart(8)} ns   min ${t.min.toFixed(1)} ns   max ${t.max.toFixed(1)} ns per operation (${runs} runs)`,
  );

const Decimal = createRequire(resolve(root, 'app/package.json'))('decimal.js').clone({
  precision: 20,
  rounding: 4, // ROUND_HALF_UP: a tie goes away from zero
  toExpNeg: -7,
  toExpPos: 21,
  minE: -9e15,
  maxE: 9e15,
});

// The same loops as the native BM_Decimal and BM_DecimalMix, the whole loop in one core call.
const DECIMAL_ITERATIONS = 1000;
const MIX_ROUNDS = 20;
const positions = call('money.mixPositions', {});
const parsedPositions = positions.map((p) => [new Decimal(p.quantity), new Decimal(p.price), new Decimal(p.rate)]);

function decimalJsLoop(operation, iterations) {
  let acc = new Decimal('12345.678901234567891');
  const addend = new Decimal('0.0123456789');
  const factor = new Decimal('1.0000000123');
  for (let i = 0; i < iterations; i++) {
    if (operation === 'add') acc = acc.plus(addend);
    else if (operation === 'multiply') acc = acc.times(factor);
    else acc = acc.div(factor);
  }
  return acc.toString();
}

function decimalJsMix(rounds) {
  const values = new Array(parsedPositions.length);
  let total = new Decimal(0);
  let shares = new Decimal(0);
  for (let round = 0; round < rounds; round++) {
    total = new Decimal(0);
    parsedPositions.forEach(([quantity, price, rate], i) => {
      values[i] = quantity.times(price).times(rate);
      total = total.plus(values[i]);
    });
    shares = new Decimal(0);
    for (const value of values) shares = shares.plus(value.div(total));
  }
  return `${total.toString()} ${shares.toString()}`;
}

// The mix as a page would run it with one core call per operation: what a loop over calls costs.
function mixByCalls() {
  const money = (amount) => ({ amount, currency: 'PLN' });
  const values = positions.map((p) => {
    const value = call('money.multiply', { money: money(p.quantity), factor: p.price });
    return call('money.multiply', { money: value, factor: p.rate });
  });
  let total = money('0');
  for (const value of values) total = call('money.add', { a: total, b: value });
  let shares = money('0');
  for (const value of values)
    shares = call('money.add', { a: shares, b: call('money.divide', { money: value, divisor: total.amount }) });
  return `${total.amount} ${shares.amount}`;
}

// Every result the benchmark times must be decimal.js's own, and so must random sums, differences,
// products and quotients (through the money operations).
function checkIdentical() {
  let mismatches = 0;
  const expect = (what, core, js) => {
    if (core !== js && mismatches++ < 10) console.log(`  MISMATCH ${what}: core ${core}, decimal.js ${js}`);
  };
  for (const operation of ['add', 'multiply', 'divide'])
    expect(operation, call('money.decimalLoop', { operation, iterations: DECIMAL_ITERATIONS }), decimalJsLoop(operation, DECIMAL_ITERATIONS));
  expect('mix', call('money.decimalLoop', { operation: 'mix', iterations: MIX_ROUNDS }), decimalJsMix(MIX_ROUNDS));
  expect('mix by calls', mixByCalls(), decimalJsMix(1));
  let seed = 20261213;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const numeral = () => {
    const digits = 1 + Math.floor(random() * 24);
    let body = String(1 + Math.floor(random() * 9));
    for (let i = 1; i < digits; i++) body += String(Math.floor(random() * 10));
    return `${random() < 0.4 ? '-' : ''}${body}e${Math.floor(random() * 61) - 30 - digits}`;
  };
  const CASES = 2000;
  for (let i = 0; i < CASES; i++) {
    const a = numeral();
    const b = numeral();
    const x = { amount: a, currency: 'PLN' };
    const y = { amount: b, currency: 'PLN' };
    expect(`${a} + ${b}`, call('money.add', { a: x, b: y }).amount, new Decimal(a).plus(b).toString());
    expect(`${a} - ${b}`, call('money.subtract', { a: x, b: y }).amount, new Decimal(a).minus(b).toString());
    expect(`${a} * ${b}`, call('money.multiply', { money: x, factor: b }).amount, new Decimal(a).times(b).toString());
    expect(`${a} / ${b}`, call('money.divide', { money: x, divisor: b }).amount, new Decimal(a).div(b).toString());
  }
  console.log(
    mismatches === 0
      ? `Results identical to decimal.js: the timed loops and ${CASES * 4} random operations`
      : `${mismatches} results differ from decimal.js`,
  );
  if (mismatches) process.exitCode = 1;
}

const originalLog = console.log;
console.log(`WebAssembly core under Node ${process.version}, image ${(image.length / 1048576).toFixed(1)} MiB`);
console.log(machine());
measure('wasm/OpenAndMigrate', openAndMigrate);
measure('wasm/QuickCheck', () => call('db.quickCheck', {}));
measure('wasm/Export', exportOnly);
measure('wasm/Export+CopyOut', exportImage);
measure('wasm/Export+CopyIntoSpare', exportIntoSpare);
checkIdentical();
const RUNS = 41;
for (const operation of ['add', 'multiply', 'divide']) {
  const wasm = timeEach(() => call('money.decimalLoop', { operation, iterations: DECIMAL_ITERATIONS }), RUNS, DECIMAL_ITERATIONS);
  const js = timeEach(() => decimalJsLoop(operation, DECIMAL_ITERATIONS), RUNS, DECIMAL_ITERATIONS);
  show(`wasm/Decimal/${operation}`, wasm, RUNS);
  show(`decimal.js/${operation}`, js, RUNS);
  console.log(`${''.padEnd(28)} decimal.js / wasm: ${(js.median / wasm.median).toFixed(1)}x`);
}
const perMix = MIX_ROUNDS * positions.length;
const wasmMix = timeEach(() => call('money.decimalLoop', { operation: 'mix', iterations: MIX_ROUNDS }), RUNS, perMix);
const jsMix = timeEach(() => decimalJsMix(MIX_ROUNDS), RUNS, perMix);
show('wasm/DecimalMix (position)', wasmMix, RUNS);
show('decimal.js/mix (position)', jsMix, RUNS);
console.log(`${''.padEnd(28)} decimal.js / wasm: ${(jsMix.median / wasmMix.median).toFixed(1)}x`);
show('wasm/mix, a call per op', timeEach(mixByCalls, 11, positions.length), 11);
const CALLS = 1000;
show('wasm/call (trivial)', timeEach(() => {
  for (let i = 0; i < CALLS; i++) call('money.majorCurrencyOf', { code: 'GBp' });
}, RUNS, CALLS), RUNS);
// The same work as the native BM_BondValuation: 20 bond lots of different series valued at every day
// of ten years; the figure per operation is one whole day's valuation of the 20 lots.
const BOND_DAYS = 3650;
measure('wasm/BondValuation', () => call('bonds.valuationLoop', { lots: 20, days: BOND_DAYS }), 10, BOND_DAYS, 0.2);
console.log = originalLog;
