// Times the WebAssembly build of the core under Node on the same operations and image as the native
// benchmark: open-and-migrate and export, and the decimal loops of BM_Decimal.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

const root = resolve(import.meta.dirname, '..');
const imagePath = process.argv[2] ?? resolve(root, 'build/bench-image.db');
const image = readFileSync(imagePath);
const { default: create } = await import(resolve(root, 'app/generated/vexilor-core.mjs'));
const m = await create({ wasmBinary: readFileSync(resolve(root, 'app/public/sql-wasm-browser.wasm')) });

const take = (ptr) => {
  const envelope = JSON.parse(m.UTF8ToString(ptr));
  m._vx_free(ptr);
  if (envelope.error) throw new Error(envelope.error.message);
  return envelope.result;
};
const text = (s) => {
  const n = m.lengthBytesUTF8(s) + 1;
  const p = m._vx_malloc(n);
  m.stringToUTF8(s, p, n);
  return p;
};
const call = (op, args) => {
  const o = text(op);
  const a = text(JSON.stringify(args));
  try {
    return take(m._vx_call(o, a));
  } finally {
    m._vx_free(o);
    m._vx_free(a);
  }
};

function openAndMigrate() {
  const p = m._vx_malloc(image.length);
  m.HEAPU8.set(image, p);
  take(m._vx_open(p, image.length));
  m._vx_free(p);
  call('db.migrate', {});
  call('db.seedAssets', { now: 1765000000000 });
  call('db.ensureDefaultAccount', { now: 1765000000000 });
}

function exportImage() {
  const { ptr, len } = take(m._vx_export());
  const copy = m.HEAPU8.slice(ptr, ptr + len);
  m._vx_release_export();
  return copy;
}

function measure(name, fn, runs = 20, perRun = 0) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const each = perRun ? `   ${((median * 1e6) / perRun).toFixed(0)} ns per operation` : '';
  console.log(`${name.padEnd(28)} median ${median.toFixed(2)} ms   min ${times[0].toFixed(2)} ms   (${runs} runs)${each}`);
}

// The same loop as the native BM_Decimal: 1,000 operations per call, one dispatch per call.
const DECIMAL_ITERATIONS = 1000;
const decimalLoop = (operation) => () => call('money.decimalLoop', { operation, iterations: DECIMAL_ITERATIONS });

const originalLog = console.log;
console.log(`WebAssembly core under Node ${process.version}, image ${(image.length / 1048576).toFixed(1)} MiB`);
measure('wasm/OpenAndMigrate', openAndMigrate);
measure('wasm/Export', exportImage);
for (const operation of ['add', 'multiply', 'divide'])
  measure(`wasm/Decimal/${operation}`, decimalLoop(operation), 200, DECIMAL_ITERATIONS);
console.log = originalLog;
