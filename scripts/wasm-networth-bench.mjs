// Times the net-worth breakdown in the WebAssembly build of the core under Node, on the same
// portfolios (1k, 10k and 100k transactions) and arguments as the native BM_NetWorth.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { loadWasmCore, root } from './wasm-core.mjs';

const dir = process.argv[2] ?? resolve(root, 'build');
const { callText, open } = await loadWasmCore();

const args = readFileSync(resolve(dir, 'networth-args.json'), 'utf8');
console.log(`WebAssembly core under Node ${process.version}: net-worth breakdown (one dispatch, JSON answer parsed)`);
// The engine first runs the module's code from its quick baseline compilation and replaces the hot
// functions with optimised code while it runs: without these rounds first, the first size timed
// would measure that change-over rather than the computation.
open(readFileSync(resolve(dir, 'networth-10000.db')));
for (let i = 0; i < 20; i++) callText('valuation.netWorth', args);
for (const n of [1000, 10000, 100000]) {
  open(readFileSync(resolve(dir, `networth-${n}.db`)));
  const runs = n >= 100000 ? 10 : 30;
  callText('valuation.netWorth', args);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    callText('valuation.netWorth', args);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `wasm/NetWorth/${n}`.padEnd(24) +
      ` median ${median.toFixed(2)} ms   min ${times[0].toFixed(2)} ms   max ${times[times.length - 1].toFixed(2)} ms   (${runs} runs)`,
  );
}
