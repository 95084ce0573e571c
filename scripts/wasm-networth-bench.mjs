// Times the net-worth breakdown in the WebAssembly build of the core under Node, on the same
// portfolios (1k, 10k and 100k transactions) and arguments as the native BM_NetWorth.
//
//   node scripts/wasm-networth-bench.mjs [BUILD_DIR] [--against OTHER_TREE]
//
// With --against, the core built in another source tree (its app/generated and app/public, loaded
// through its own scripts/wasm-core.mjs) runs on the same images in the same process, the two called
// in turn, and the script fails unless both answer the same text byte for byte at every size: a
// before-and-after measured side by side on a shared machine.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { againstArgs, loadCoreOf, loadWasmCore, rawCall, root } from './wasm-core.mjs';

const { against, positional } = againstArgs();
const dir = positional[0] ?? resolve(root, 'build');

const cores = [{ label: 'this tree', core: await loadWasmCore() }];
if (against) {
  cores.push({ label: `--against ${against}`, core: await loadCoreOf(against) });
}

const args = readFileSync(resolve(dir, 'networth-args.json'), 'utf8');
console.log(`WebAssembly core under Node ${process.version}: net-worth breakdown (one dispatch, JSON answer parsed)`);
// The engine first runs the module's code from its quick baseline compilation and replaces the hot
// functions with optimised code while it runs: without these rounds first, the first size timed
// would measure that change-over rather than the computation.
const warmImage = readFileSync(resolve(dir, 'networth-10000.db'));
for (const { core } of cores) {
  core.open(warmImage);
  for (let i = 0; i < 20; i++) JSON.parse(rawCall(core, 'valuation.netWorth', args));
}
let differ = false;
for (const n of [1000, 10000, 100000]) {
  const image = readFileSync(resolve(dir, `networth-${n}.db`));
  const runs = n >= 100000 ? 10 : 30;
  const answers = cores.map(({ core }) => {
    core.open(image);
    return rawCall(core, 'valuation.netWorth', args);
  });
  if (!answers[0].startsWith('{"result":')) {
    console.error(`networth-${n}: ${answers[0].slice(0, 400)}`);
    process.exit(1);
  }
  if (answers.some((a) => a !== answers[0])) {
    console.error(`networth-${n}: the two cores answer differently`);
    differ = true;
  }
  const times = cores.map(() => []);
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? [...cores.keys()].reverse() : [...cores.keys()];
    for (const c of order) {
      const t0 = performance.now();
      JSON.parse(rawCall(cores[c].core, 'valuation.netWorth', args));
      times[c].push(performance.now() - t0);
    }
  }
  cores.forEach(({ label }, c) => {
    const t = times[c].sort((a, b) => a - b);
    const median = t[Math.floor(t.length / 2)];
    console.log(
      `wasm/NetWorth/${n}`.padEnd(24) +
        ` median ${median.toFixed(2)} ms   min ${t[0].toFixed(2)} ms   max ${t[t.length - 1].toFixed(2)} ms   (${runs} runs${cores.length > 1 ? `, ${label}` : ''})`,
    );
  });
}
if (differ) process.exit(1);
