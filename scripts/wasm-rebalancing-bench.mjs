// Times the rebalancing plan in the WebAssembly build of the core under Node, on the same arguments
// as the native BM_Rebalancing (3 accounts x 60 assets, 2,000 purchase lots).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { loadWasmCore, root } from './wasm-core.mjs';

const file = process.argv[2] ?? resolve(root, 'build/rebalancing-args.json');
const { callText } = await loadWasmCore();
const args = readFileSync(file, 'utf8');

const first = callText('rebalancing.compute', args);
if (first.status !== 'ok') throw new Error(`the benchmark's plan is not ok: ${JSON.stringify(first).slice(0, 300)}`);
console.log(
  `WebAssembly core under Node ${process.version}: rebalancing plan (one dispatch, JSON answer parsed; ` +
    `${first.trades.length} trades, ${first.summary.taxableSells} taxable sales)`,
);
const runs = 41;
const times = [];
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  callText('rebalancing.compute', args);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(
  'wasm/Rebalancing'.padEnd(24) +
    ` median ${median.toFixed(2)} ms   min ${times[0].toFixed(2)} ms   max ${times[times.length - 1].toFixed(2)} ms   (${runs} runs)`,
);
