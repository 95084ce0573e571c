// Large inputs crossing into the WebAssembly core under Node: reading a call's JSON arguments beside
// V8's JSON.parse of the same text, a transactions file's parse and import (and a file past the line
// limit refused), and a JSON backup's validation and restore, each file written into the engine's
// memory once (staged) as the page does. The inputs are made here.
//
//   node scripts/wasm-import-bench.mjs [--sizes 1,10,50] [--backups 30,90]
import { performance } from 'node:perf_hooks';

import { backupText, csvText } from './bench-inputs.mjs';
import { aim, loadWasmCore, machine } from './wasm-core.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return (at >= 0 ? argv[at + 1] : fallback).split(',').map(Number);
};
const MB = 1_000_000;
const now = 1765000000000;
const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
const fixed = (x, d = 1) => x.toFixed(d);
const mib = (bytes) => `${fixed(bytes / 1048576, 0)} MiB`;

function time(runs, fn) {
  const times = [];
  let answer;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    answer = fn();
    times.push(performance.now() - t0);
  }
  return { ms: median(times), answer };
}

// ---- arguments: records like a list of transactions, each call's text read into the core's values ----
function argumentsText(bytes) {
  const rows = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const row = JSON.stringify({
      id: `tx${i}`, assetId: `asset${i % 300}`, accountId: 'acc1', type: i % 7 ? 'BUY' : 'SELL',
      date: now - i * 86_400_000, quantity: (i % 97) + 0.125, price: 123.45 + i / 100, currency: 'PLN',
      fxRate: 1, fee: 0.5, notes: i % 5 ? null : `Notatka „${i}” — zakup`, subPortfolioId: null,
    });
    rows.push(row);
    size += row.length + 1;
  }
  return `{"code":"PLN","rows":[${rows.join(',')}]}`;
}

// Each round times the core's reading and JSON.parse of the same text one after the other, so both
// see the same load; the ratio is taken per round, and its median and spread reported.
async function argumentsBench(core, sizes) {
  console.log('Reading a call\'s arguments (ms per MB; the call answers at once, its trivial cost taken off):');
  const trivial = time(21, () => core.callText('money.majorCurrencyOf', '{"code":"PLN"}')).ms;
  for (const size of sizes) {
    const text = argumentsText(size * MB);
    const mb = Buffer.byteLength(text) / MB;
    const rounds = size >= 50 ? 7 : size >= 10 ? 11 : 21;
    const inCore = [];
    const v8 = [];
    const ratios = [];
    for (let i = 0; i < rounds; i++) {
      inCore.push(time(1, () => core.callText('money.majorCurrencyOf', text)).ms - trivial);
      v8.push(time(1, () => JSON.parse(text)).ms);
      ratios.push(inCore.at(-1) / v8.at(-1));
    }
    console.log(
      `  ${fixed(mb)} MB: core ${fixed(median(inCore) / mb, 2)} ms/MB, JSON.parse ${fixed(median(v8) / mb, 2)} ms/MB; ` +
        `core/JSON.parse ${fixed(median(ratios), 2)}× (${fixed(Math.min(...ratios), 2)}–` +
        `${fixed(Math.max(...ratios), 2)}× over ${rounds} rounds; ${aim(median(ratios), 2, '×')})`,
    );
  }
}

// ---- a transactions file ----
function freshCore(core) {
  core.take(core.m._vx_open(0, 0));
  core.call('db.migrate', {});
  core.call('db.ensureDefaultAccount', { now });
}

function csvBench(core) {
  const text = csvText(10 * MB);
  const mb = Buffer.byteLength(text) / MB;
  console.log(`Transactions file of ${fixed(mb)} MB (${text.split('\n').length - 1} lines):`);
  const stageMs = time(5, () => core.release(core.stage(text))).ms;
  const input = core.stage(text);
  const parsed = time(3, () =>
    core.callText('transactionsCsv.parse', JSON.stringify({ text: input, now, localOffsetMinutes: 60, preview: 10 })),
  );
  const answer = parsed.answer;
  core.release(input);
  // The kept rows of the last parse, written as the page's import writes them, into a fresh database.
  const t0 = performance.now();
  core.call('core.begin', {});
  const imported = core.call('transactionsCsv.import', { staged: answer.staged, mode: 'append', now });
  core.call('core.commit', {});
  const importMs = performance.now() - t0;
  console.log(
    `  staged into the core ${fixed(stageMs)} ms; parse ${fixed(parsed.ms)} ms (${aim(parsed.ms, 1000)}), answer ` +
      `${JSON.stringify(answer).length} characters (${answer.rowCount} rows, ${answer.errorCount} errors); ` +
      `import ${fixed(importMs)} ms (${imported.transactions} transactions, ${imported.createdAssets} assets, ` +
      `${imported.fundingDeposits} funding deposits)`,
  );
  freshCore(core);
  // A file past the line limit is refused before a line of it is read.
  const tooLong = `${text.slice(0, text.indexOf('\n'))}\n${'x\n'.repeat(1_000_000)}`;
  const tooLongInput = core.stage(tooLong);
  const refused = time(3, () => {
    try {
      core.callText('transactionsCsv.parse', JSON.stringify({ text: tooLongInput, now, localOffsetMinutes: 60 }));
      return 'read';
    } catch (error) {
      return error.message;
    }
  });
  core.release(tooLongInput);
  console.log(`  1,000,000 lines (${fixed(Buffer.byteLength(tooLong) / MB)} MB): ${fixed(refused.ms)} ms, «${refused.answer}»`);
}

// ---- a JSON backup ----
function backupFile(core, bytes) {
  freshCore(core);
  return backupText(JSON.parse(core.call('backup.build', { now }).text), bytes, now);
}

function backupBench(core, sizes) {
  for (const size of sizes) {
    const text = backupFile(core, size * MB);
    const mb = Buffer.byteLength(text) / MB;
    const heapBefore = core.m.HEAPU8.length;
    const rssBefore = process.memoryUsage().rss;
    const input = core.stage(text);
    const validated = time(3, () => core.callText('backup.validate', JSON.stringify({ text: input })));
    const heapValidated = core.m.HEAPU8.length;
    const t0 = performance.now();
    core.call('core.begin', {});
    core.call('backup.restore', { text: input, now });
    core.call('core.commit', {});
    const restoreMs = performance.now() - t0;
    core.release(input);
    // The engine's memory only grows, so its size now is its peak.
    const heapAfter = core.m.HEAPU8.length;
    console.log(
      `JSON backup of ${fixed(mb)} MB: validate ${fixed(validated.ms)} ms (answer ` +
        `${JSON.stringify(validated.answer).length} characters), restore ${fixed(restoreMs)} ms ` +
        `(${aim(restoreMs, 10000)}); the engine's memory ` +
        `${mib(heapBefore)} before, peak ${mib(heapValidated)} after validating and ${mib(heapAfter)} after the ` +
        `restore (${fixed(heapAfter / (mb * MB), 2)}× the file); the process's peak resident size ` +
        `${mib(process.resourceUsage().maxRSS * 1024)} (${mib(rssBefore)} before)`,
    );
  }
}

const core = await loadWasmCore();
console.log(`WebAssembly core under Node ${process.version}; ${machine()}`);
freshCore(core);
await argumentsBench(core, option('--sizes', '1,10,50'));
csvBench(core);
// Each backup in a fresh module, so its memory figures are its own.
for (const size of option('--backups', '30,90').filter((x) => x > 0)) backupBench(await loadWasmCore(), [size]);
console.log(`load after: ${machine()}`);
