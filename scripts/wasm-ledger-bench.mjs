// Times the cash ledger (cash.ledger over all accounts and over the longest one) in the WebAssembly
// core under Node on the returns benchmark's image, as the page calls it: the dispatch, then reading
// the answer's text. The machine's load average is printed with the figures.
//
//   node scripts/wasm-ledger-bench.mjs [DIR] [--against OTHER_TREE]
// With --against, OTHER_TREE's core runs beside this one, timed alternately; its rows (with each row's
// account put back where this core names it by id) must be byte for byte this core's, or the run fails.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { againstArgs, loadCoreOf, machine, rawCall, root } from './wasm-core.mjs';

const { against, positional } = againstArgs();
const dir = positional[0] ?? resolve(root, 'build');
const image = readFileSync(resolve(dir, 'returns.db'));

const cores = [{ name: 'this tree', core: await loadCoreOf(null) }];
if (against) cores.push({ name: 'other tree', core: await loadCoreOf(against) });
for (const { core } of cores) core.open(image);

// The rows as a list whose rows each hold their account, whichever form the core answers in.
function rowsOf(answer) {
  if (Array.isArray(answer)) return answer;
  return answer.rows.map(({ accountId, ...rest }) => {
    const out = {};
    for (const [key, value] of Object.entries({ tx: rest.tx, accountId, ...rest }))
      if (key === 'accountId') out.account = answer.accounts[accountId];
      else out[key] = value;
    return out;
  });
}

const parse = (text) => {
  const envelope = JSON.parse(text);
  if (envelope.error) throw new Error(envelope.error.message);
  return envelope.result;
};

const all = rowsOf(parse(rawCall(cores[0].core, 'cash.ledger', JSON.stringify({ accountId: null }))));
const counts = new Map();
for (const row of all) counts.set(row.account.id, (counts.get(row.account.id) ?? 0) + 1);
const longest = [...counts].sort((a, b) => b[1] - a[1])[0]?.[0] ?? null;
const cases = [
  ['all accounts', { accountId: null }],
  [`account ${longest} (${counts.get(longest)} rows)`, { accountId: longest }],
];

console.log(`WebAssembly core under Node ${process.version}: cash ledger, ${all.length} rows; ${machine()}`);
for (const [label, args] of cases) {
  const argsText = JSON.stringify(args);
  if (against) {
    const mine = JSON.stringify(rowsOf(parse(rawCall(cores[0].core, 'cash.ledger', argsText))));
    const theirs = JSON.stringify(rowsOf(parse(rawCall(cores[1].core, 'cash.ledger', argsText))));
    if (mine !== theirs) {
      console.error(`${label}: the rows differ from the other tree's`);
      process.exit(1);
    }
    console.log(`${label}: rows byte for byte the other tree's`);
  }
  const times = cores.map(() => ({ call: [], parse: [], bytes: 0 }));
  for (let run = 0; run < 12; run++)
    cores.forEach(({ core }, i) => {
      const t0 = performance.now();
      const text = rawCall(core, 'cash.ledger', argsText);
      const t1 = performance.now();
      parse(text);
      const t2 = performance.now();
      if (run > 0) {
        times[i].call.push(t1 - t0);
        times[i].parse.push(t2 - t1);
      }
      times[i].bytes = Buffer.byteLength(text);
    });
  const median = (xs) => xs.sort((a, b) => a - b)[(xs.length - 1) >> 1];
  cores.forEach(({ name }, i) =>
    console.log(
      `  ${label.padEnd(34)} ${name.padEnd(10)} call median ${median(times[i].call).toFixed(1)} ms, ` +
        `min ${Math.min(...times[i].call).toFixed(1)} ms; JSON.parse median ${median(times[i].parse).toFixed(1)} ms; ` +
        `answer ${(times[i].bytes / 1e6).toFixed(2)} MB`,
    ),
  );
}
