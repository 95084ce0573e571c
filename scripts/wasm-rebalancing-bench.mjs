// Times the rebalancing plan in the WebAssembly build of the core under Node, on the same arguments
// as the native BM_Rebalancing (3 accounts x 60 assets, 2,000 purchase lots).
//
//   node scripts/wasm-rebalancing-bench.mjs [ARGS_FILE] [--against OTHER_TREE]
//
// With --against, the core built in another source tree (its app/generated and app/public, loaded
// through its own scripts/wasm-core.mjs) plans the same arguments in the same process, the two called
// in turn, and the script fails unless both answer the same text byte for byte: a before-and-after
// measured side by side on a shared machine.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { againstArgs, loadCoreOf, machine, rawCall, root, timeInTurn } from './wasm-core.mjs';

const { against, positional } = againstArgs();
const file = positional[0] ?? resolve(root, 'build/rebalancing-args.json');
const args = readFileSync(file, 'utf8');

async function prepare(treeRoot, label) {
  const core = await loadCoreOf(treeRoot);
  return { label, core };
}

const cores = [await prepare(null, 'this tree')];
if (against) cores.push(await prepare(against, `--against ${against}`));

const first = cores.map(({ core }) => rawCall(core, 'rebalancing.compute', args));
const plan = JSON.parse(first[0]).result;
if (plan?.status !== 'ok') throw new Error(`the benchmark's plan is not ok: ${first[0].slice(0, 300)}`);
console.log(
  `WebAssembly core under Node ${process.version}: rebalancing plan (one dispatch, JSON answer parsed; ` +
    `${plan.trades.length} trades, ${plan.summary.taxableSells} taxable sales, ${first[0].length} characters)`,
);
console.log(machine());
if (against && first[0] !== first[1]) {
  console.error('The two cores answer differently');
  process.exit(1);
}

const runs = Number(process.env.RUNS ?? 41);
const compute = (core) => JSON.parse(rawCall(core, 'rebalancing.compute', args));
timeInTurn('wasm/Rebalancing', cores, runs, compute, undefined, 20);
