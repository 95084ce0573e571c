// Times the whole-history performance (returns.performance, ALL) in the WebAssembly core under Node
// on the returns benchmark's image, and the time-weighted chain and XIRR formulas alone, in the core
// and in a decimal.js peer (scripts/bench/returnsPeer.ts, benchmark only), after checking that both
// answer the same digits. The machine's load average is printed with the figures.
//
//   node scripts/wasm-returns-bench.mjs [DIR] [--against OTHER]
// With --against, OTHER holds another build of the module (vexilor-core.mjs and its .wasm, e.g. copied
// from app/generated and app/public of another checkout): the answers of both for every period must be
// byte for byte the same (the run fails otherwise), and the two are timed alternately in this process.
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { aim, changeSomething, loadWasmCore, machine, rawCall, root } from './wasm-core.mjs';

const argv = process.argv.slice(2);
const againstAt = argv.indexOf('--against');
const against = againstAt >= 0 ? resolve(argv[againstAt + 1]) : null;
if (againstAt >= 0) argv.splice(againstAt, 2);
const dir = argv[0] ?? resolve(root, 'build');
const require = createRequire(resolve(root, 'app/package.json'));
const ts = require('typescript');
const Decimal = require('decimal.js').clone({ precision: 20, rounding: 4, toExpNeg: -7, toExpPos: 21 });

// The peer is TypeScript: transpiled once here, as the page's build would, and imported.
const source = readFileSync(resolve(root, 'scripts/bench/returnsPeer.ts'), 'utf8');
const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
mkdirSync(resolve(dir, 'bench-peer'), { recursive: true });
const peerPath = resolve(dir, 'bench-peer/returnsPeer.mjs');
writeFileSync(peerPath, js.outputText);
const peer = await import(pathToFileURL(peerPath).href);

const { m, call, callText, open } = await loadWasmCore();

function time(runs, fn) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  // decimal.js's XIRR is run only twice: the median of an even count is the mean of its middle two,
  // not the slower of them.
  const median = (times[(runs - 1) >> 1] + times[runs >> 1]) / 2;
  return { median, min: times[0], max: times[times.length - 1], runs };
}
const show = (name, t, aimMs = null) =>
  console.log(
    name.padEnd(34) +
      ` median ${t.median.toFixed(2)} ms   min ${t.min.toFixed(2)} ms   max ${t.max.toFixed(2)} ms   (${t.runs} runs)` +
      (aimMs === null ? '' : `   ${aim(t.median, aimMs)}`),
  );
const AIM_MS = 50;

console.log(`WebAssembly core under Node ${process.version}: returns; ${machine()}`);
open(readFileSync(resolve(dir, 'returns.db')));
const args = readFileSync(resolve(dir, 'returns-args.json'), 'utf8');
const reading = callText('returns.performance', args);
const result = reading.result;
console.log(
  `  ALL: ${result.period.start}..${result.period.end}, ${result.flows.length} flow days, TWR ${result.twr}, MWR ${result.mwr}`,
);
show('wasm/Performance/ALL', time(21, () => callText('returns.performance', args)), AIM_MS);
// Each the first after a change: the transactions and the history read afresh.
{
  const times = [];
  for (let i = 0; i < 21; i++) {
    changeSomething((op, text) => rawCall({ m }, op, text));
    const t0 = performance.now();
    callText('returns.performance', args);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  show('wasm/PerformanceAfterChange/ALL', { median: times[10], min: times[0], max: times[20], runs: 21 }, AIM_MS);
}

if (against) {
  // The other build, loaded as the page's loader does, on the same image.
  const { default: create } = await import(pathToFileURL(resolve(against, 'vexilor-core.mjs')).href);
  const wasmFile = ['vexilor-core.wasm', 'sql-wasm-browser.wasm'].map((f) => resolve(against, f)).find(existsSync);
  const other = await create({ wasmBinary: readFileSync(wasmFile) });
  const text = (s) => {
    const n = other.lengthBytesUTF8(s) + 1;
    const p = other._vx_malloc(n);
    other.stringToUTF8(s, p, n);
    return p;
  };
  const otherCall = (op, argsText) => {
    const o = text(op);
    const a = text(argsText);
    try {
      const p = other._vx_call(o, a);
      const out = other.UTF8ToString(p);
      other._vx_free(p);
      return out;
    } finally {
      other._vx_free(o);
      other._vx_free(a);
    }
  };
  const image = readFileSync(resolve(dir, 'returns.db'));
  const p = other._vx_malloc(image.length);
  other.HEAPU8.set(image, p);
  other.UTF8ToString(other._vx_open(p, image.length));
  other._vx_free(p);
  let different = 0;
  for (const period of ['ALL', 'YTD', '1Y', '3Y']) {
    const periodArgs = JSON.stringify({ ...JSON.parse(args), period });
    const mine = JSON.stringify(callText('returns.performance', periodArgs));
    const theirs = JSON.stringify(JSON.parse(otherCall('returns.performance', periodArgs)).result);
    const same = mine === theirs;
    if (!same) different++;
    console.log(`  ${period}: answers of ${mine.length} characters, the same in both builds: ${same}`);
  }
  const summary = (t) => {
    t.sort((a, b) => a - b);
    return { median: t[10], min: t[0], max: t[20], runs: 21 };
  };
  // Again on the same data, then each the first after a change.
  for (const afterChange of [false, true]) {
    const mineTimes = [];
    const theirTimes = [];
    for (let i = 0; i < 21; i++) {
      // Both sides read the answer as the page does (this build's call parses it too).
      if (afterChange) changeSomething(otherCall);
      let t0 = performance.now();
      JSON.parse(otherCall('returns.performance', args));
      theirTimes.push(performance.now() - t0);
      if (afterChange) changeSomething((op, text) => rawCall({ m }, op, text));
      t0 = performance.now();
      callText('returns.performance', args);
      mineTimes.push(performance.now() - t0);
    }
    const name = afterChange ? 'wasm/PerformanceAfterChange/ALL' : 'wasm/Performance/ALL';
    show(`${name}, other build`, summary(theirTimes));
    show(`${name}, this build`, summary(mineTimes));
  }
  console.log(`  (alternately; ${machine()})`);
  if (different > 0) process.exit(1);
}

// The same XIRR flows as the money-weighted return of that result.
const flows = [];
if (Number(result.startValue.amount) !== 0)
  flows.push({ date: result.period.start, amount: new Decimal(result.startValue.amount).neg().toString() });
for (const f of result.flows) flows.push({ date: f.date, amount: new Decimal(f.amount).neg().toString() });
flows.push({ date: result.period.end, amount: result.endValue.amount });

// A time-weighted chain over the same flow days with values that drift between them.
const days = [];
let value = new Decimal(0);
for (const [i, f] of result.flows.entries()) {
  const drift = new Decimal(1).plus(new Decimal(((i * 37) % 41) - 20).div(10000));
  const before = value.times(drift);
  const after = before.plus(f.amount);
  days.push({ flow: f.amount, before: value.isZero() || new Decimal(f.amount).lte(0) ? null : before.toString(), after: after.toString() });
  value = after;
}
const end = value.times('1.01').toString();

let mismatches = 0;
const expect = (what, core, js) => {
  if (JSON.stringify(core) !== JSON.stringify(js)) {
    mismatches++;
    console.log(`  MISMATCH ${what}: core ${JSON.stringify(core)}, decimal.js ${JSON.stringify(js)}`);
  }
};
const coreXirr = call('returns.xirr', { flows });
expect('xirr', coreXirr, peer.xirr(Decimal, flows));
expect('twr', call('returns.twr', { start: '0', days, end }), peer.linkTimeWeighted(Decimal, '0', days, end));
console.log(`  XIRR of ${flows.length} flows: ${coreXirr}; identical digits in both: ${mismatches === 0}`);

// The core runs each formula `repeat` times in one call on arguments read once (the reading of the
// 2,262 days' JSON would otherwise outweigh the chain itself); its time per run is the call's divided
// by that. decimal.js runs the formula once per run.
const perRun = (t, n) => ({ median: t.median / n, min: t.min / n, max: t.max / n, runs: t.runs });
const rows = [
  ['XIRR', (n) => call('returns.xirr', { flows, repeat: n }), () => peer.xirr(Decimal, flows), 10, 5, 2],
  ['TWR chain', (n) => call('returns.twr', { start: '0', days, end, repeat: n }), () => peer.linkTimeWeighted(Decimal, '0', days, end), 50, 11, 11],
];
for (const [name, core, js, repeat, coreRuns, jsRuns] of rows) {
  const c = perRun(time(coreRuns, () => core(repeat)), repeat);
  const d = time(jsRuns, js);
  show(`wasm/${name} (${days.length} days)`, c);
  show(`decimal.js/${name}`, d);
  console.log(`  decimal.js / core: ${(d.median / c.median).toFixed(1)}x`);
}
if (mismatches > 0) process.exit(1);
