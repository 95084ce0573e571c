// Times the dividend report in the WebAssembly build of the core under Node, on the 20-year portfolio
// of the net-worth benchmark (10,000 transactions, 1,000 of them dividends) with the same NBP rates of
// every weekday for its two foreign currencies as the native BM_DividendReport.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { loadWasmCore, root } from './wasm-core.mjs';

const dir = process.argv[2] ?? resolve(root, 'build');
const { callText, call, open } = await loadWasmCore();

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

open(readFileSync(resolve(dir, 'networth-10000.db')));
call('rows.insert', { table: 'fxHistory', values: rates, now: LAST });
const args = JSON.stringify({ today: '2025-12-06', localOffsetMinutes: 60, subPortfolioId: null });
const report = callText('dividends.report', args);
console.log(
  `WebAssembly core under Node ${process.version}: dividend report (one dispatch, JSON answer parsed), ` +
    `${report.payments.length} payments, ${report.projection.items.length} projected assets`,
);
const runs = 30;
const times = [];
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  callText('dividends.report', args);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(
  'wasm/DividendReport/10000'.padEnd(28) +
    ` median ${median.toFixed(2)} ms   min ${times[0].toFixed(2)} ms   max ${times[times.length - 1].toFixed(2)} ms   (${runs} runs)`,
);
