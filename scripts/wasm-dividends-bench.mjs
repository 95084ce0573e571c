// Times the dividend report in the WebAssembly build of the core under Node, on the 20-year portfolio
// of the net-worth benchmark (10,000 transactions, 1,000 of them dividends) with the same NBP rates of
// every weekday for its two foreign currencies as the native BM_DividendReport.
//
//   node scripts/wasm-dividends-bench.mjs [BUILD_DIR] [--against OTHER_TREE]
//
// With --against, the core built in another source tree (its app/generated and app/public, loaded
// through its own scripts/wasm-core.mjs) runs on the same image in the same process, the two called
// in turn, and the script fails unless both answer the same text byte for byte: a before-and-after
// measured side by side on a shared machine.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { againstArgs, changeSomething, loadCoreOf, machine, rawCall, root, timeInTurn } from './wasm-core.mjs';

const { against, positional } = againstArgs();
const dir = positional[0] ?? resolve(root, 'build');

const DAY = 86_400_000;
const FIRST = 1135987200000 - 30 * DAY;
const LAST = 1765000000000;
const rates = [];
for (let t = FIRST, i = 0; t <= LAST; t += DAY, i++) {
  const weekday = new Date(t).getUTCDay();
  if (weekday === 0 || weekday === 6) continue;
  const date = new Date(t).toISOString().slice(0, 10);
  rates.push({ currency: 'USD', date, mid: 3.5 + (i % 97) / 100 });
  rates.push({ currency: 'EUR', date, mid: 4.1 + (i % 89) / 100 });
}
const image = readFileSync(resolve(dir, 'networth-10000.db'));
const args = JSON.stringify({ today: '2025-12-06', localOffsetMinutes: 60, subPortfolioId: null });

async function prepare(treeRoot, label) {
  const core = await loadCoreOf(treeRoot);
  core.open(image);
  core.call('rows.insert', { table: 'fxHistory', values: rates, now: LAST });
  return { label, core };
}

const cores = [await prepare(null, 'this tree')];
if (against) cores.push(await prepare(against, `--against ${against}`));

const first = cores.map(({ core }) => rawCall(core, 'dividends.report', args));
const report = JSON.parse(first[0]).result;
console.log(
  `WebAssembly core under Node ${process.version}: dividend report (one dispatch, JSON answer parsed), ` +
    `${report.payments.length} payments, ${report.projection.items.length} projected assets, ${first[0].length} characters`,
);
console.log(machine());
if (against && first[0] !== first[1]) {
  console.error('The two cores answer differently');
  process.exit(1);
}

const runs = Number(process.env.RUNS ?? 30);
// Each report again on the same data, then each the first after a change (the transactions read
// afresh).
const reportOf = (core) => JSON.parse(rawCall(core, 'dividends.report', args));
const AIM_MS = 10;
timeInTurn('wasm/DividendReport/10000', cores, runs, reportOf, undefined, AIM_MS);
const change = (core) => changeSomething((op, text) => rawCall(core, op, text));
timeInTurn('wasm/DividendReportAfterChange/10000', cores, runs, reportOf, change, AIM_MS);
