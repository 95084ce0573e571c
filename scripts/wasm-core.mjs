// The WebAssembly core under Node for the benchmark scripts: loads the built module and wraps its
// byte functions and its one JSON dispatch, as the page's client does, without the page's types.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

export const root = resolve(import.meta.dirname, '..');

// The machine and its load average now, printed with every benchmark's figures: on a shared machine a
// figure read without them cannot be compared with another run's.
export function machine() {
  const load = loadavg().map((l) => l.toFixed(1)).join(' ');
  return `${cpus().length} cores (${cpus()[0]?.model.trim() ?? 'unknown'}), load average ${load}`;
}

// A figure's aim beside it, as the README gives them: "aim 5 ms: met".
export function aim(value, limit, unit = ' ms') {
  return `aim ${limit}${unit}: ${value <= limit ? 'met' : 'not met'}`;
}

export async function loadWasmCore() {
  const { default: create } = await import(resolve(root, 'app/generated/vexilor-core.mjs'));
  const m = await create({ wasmBinary: readFileSync(resolve(root, 'app/public/sql-wasm-browser.wasm')) });

  const take = (ptr) => {
    const envelope = JSON.parse(m.UTF8ToString(ptr));
    m._vx_free(ptr);
    if (envelope.error) throw new Error(envelope.error.message);
    return envelope.result;
  };
  const text = (s) => writeText(m, s);
  // One dispatch with the arguments already in JSON text, as the page sends them.
  const callText = (op, argsText) => {
    const o = text(op);
    const a = text(argsText);
    try {
      return take(m._vx_call(o, a));
    } finally {
      m._vx_free(o);
      m._vx_free(a);
    }
  };
  const call = (op, args) => callText(op, JSON.stringify(args));
  const open = (image) => {
    const p = m._vx_malloc(image.length);
    m.HEAPU8.set(image, p);
    take(m._vx_open(p, image.length));
    m._vx_free(p);
  };
  // A file's text written straight into the engine's memory, as the page stages it: {input: id}.
  const stage = (s) => {
    const bytes = encoder.encode(s);
    const id = m._vx_input(bytes.length);
    if (!id) throw new Error('The core ran out of memory');
    m.HEAPU8.set(bytes, m._vx_input_data(id));
    return { input: id };
  };
  const release = (handle) => m._vx_release(typeof handle === 'number' ? handle : handle.input);
  return { m, take, call, callText, open, stage, release };
}

const encoder = new TextEncoder();

// A text in the engine's memory as the page's client writes it: a long one by the platform's
// encoder straight into the engine's memory (room for an eighth more bytes than characters, then for
// the rest at three bytes each), a short one through the module's own.
function writeText(m, s) {
  if (s.length >= 4096) {
    const room = s.length + (s.length >> 3) + 16;
    const p = m._vx_malloc(room);
    const first = encoder.encodeInto(s, m.HEAPU8.subarray(p, p + room - 1));
    if (first.read === s.length) {
      m.HEAPU8[p + first.written] = 0;
      return p;
    }
    const rest = (s.length - first.read) * 3;
    const bigger = m._vx_malloc(first.written + rest + 1);
    m.HEAPU8.copyWithin(bigger, p, p + first.written);
    m._vx_free(p);
    const at = bigger + first.written;
    const second = encoder.encodeInto(s.slice(first.read), m.HEAPU8.subarray(at, at + rest));
    m.HEAPU8[at + second.written] = 0;
    return bigger;
  }
  const n = m.lengthBytesUTF8(s) + 1;
  const p = m._vx_malloc(n);
  m.stringToUTF8(s, p, n);
  return p;
}

// The command line of a before-and-after benchmark: `--against OTHER_TREE` names another source tree
// whose core runs beside this one; the other words are the script's own.
export function againstArgs(argv = process.argv.slice(2)) {
  const at = argv.indexOf('--against');
  return {
    against: at >= 0 ? resolve(argv[at + 1]) : null,
    positional: argv.filter((_, i) => at < 0 || (i !== at && i !== at + 1)),
  };
}

// The core of this tree, or the one built in another tree, loaded through that tree's own loader.
export async function loadCoreOf(treeRoot) {
  return treeRoot ? (await import(resolve(treeRoot, 'scripts/wasm-core.mjs'))).loadWasmCore() : loadWasmCore();
}

// One dispatch, answering the envelope's text as the page receives it.
export function rawCall(core, op, argsText) {
  const { m } = core;
  const text = (s) => writeText(m, s);
  const o = text(op);
  const a = text(argsText);
  const ptr = m._vx_call(o, a);
  const answer = m.UTF8ToString(ptr);
  m._vx_free(ptr);
  m._vx_free(o);
  m._vx_free(a);
  return answer;
}

// Adds a transaction and a stored close through `callRaw(op, argsText)` (a core's text call) and takes
// both away again, as an edit would: the core's next computation finds its tables changed and reads
// them afresh, as the first one after a user's change does. Not timed by the benchmarks that call it.
export function changeSomething(callRaw) {
  const now = 1765000000000;
  const transaction = {
    id: 'benchChange', assetId: '', accountId: 'benchChange', type: 'DEPOSIT', date: now,
    quantity: 1, price: 1, currency: 'PLN', fxRate: 1, fee: 0,
  };
  const close = { ticker: 'BENCHCHANGE', date: '2000-01-03', close: 1, currency: 'PLN' };
  const answers = [
    callRaw('rows.insert', JSON.stringify({ table: 'transactions', now, values: transaction })),
    callRaw('rows.delete', JSON.stringify({ table: 'transactions', where: { id: 'benchChange' } })),
    callRaw('rows.insert', JSON.stringify({ table: 'priceHistory', now, values: close })),
    callRaw('rows.delete', JSON.stringify({ table: 'priceHistory', where: { ticker: 'BENCHCHANGE' } })),
  ];
  for (const answer of answers) if (!answer.startsWith('{"result"')) throw new Error(answer.slice(0, 300));
}

// Times `call(core)` for each entry of `cores` ({ label, core }), `runs` times each, taking them in
// turn (every other round in the reverse order) so that the machine's drift falls on all alike; an
// untimed `before(core)` runs ahead of each call. Prints the median, fastest and slowest per entry, and
// with `aimMs` whether the median is within that aim.
export function timeInTurn(name, cores, runs, call, before = () => {}, aimMs = null) {
  const times = cores.map(() => []);
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? [...cores.keys()].reverse() : [...cores.keys()];
    for (const c of order) {
      before(cores[c].core);
      const t0 = performance.now();
      call(cores[c].core);
      times[c].push(performance.now() - t0);
    }
  }
  cores.forEach(({ label }, c) => {
    const t = times[c].sort((a, b) => a - b);
    const median = t[Math.floor(t.length / 2)];
    console.log(
      name.padEnd(34) +
        ` median ${median.toFixed(2)} ms   min ${t[0].toFixed(2)} ms   max ${t[t.length - 1].toFixed(2)} ms   (${runs} runs${cores.length > 1 ? `, ${label}` : ''})` +
        (aimMs === null ? '' : `   ${aim(median, aimMs)}`),
    );
  });
}

/**
 * A benchmark's portfolio as a returning user's page last stored it: migrated, seeded, terms accepted today,
 * and with what any page that has opened it once has written: the rating prompt scheduled and the backup
 * reminder's tracking started (otherwise the first start of a bench would write both, once, before its
 * first screen, which no returning user's start does).
 */
export async function returningUsersImage(path) {
  const core = await loadWasmCore();
  core.open(readFileSync(path));
  const now = Date.now();
  core.call('db.migrate', {});
  core.call('db.seedAssets', { now });
  core.call('db.ensureDefaultAccount', { now });
  core.call('usage.acceptTerms', { now });
  core.call('usage.ensurePromptScheduled', { now });
  core.call('backup.startTracking', { now });
  const { ptr, len } = core.take(core.m._vx_export());
  const image = Buffer.from(core.m.HEAPU8.subarray(ptr, ptr + len));
  core.m._vx_release_export();
  if (core.call('usage.state', { now }).needsTerms) throw new Error('the bench image still asks for the terms');
  return image;
}
