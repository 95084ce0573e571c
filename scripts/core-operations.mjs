// Writes app/src/core/operations.ts from the freshly built core: every operation with its access and
// every error code, so the page's typed calls and error switches follow the core's own lists.
// `--check` only compares and fails when the file is out of date.
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const target = resolve(root, 'app/src/core/operations.ts');
const { default: create } = await import(resolve(root, 'app/generated/vexilor-core.mjs'));
const m = await create({ wasmBinary: readFileSync(resolve(root, 'app/public/sql-wasm-browser.wasm')) });

const text = (s) => {
  const n = m.lengthBytesUTF8(s) + 1;
  const p = m._vx_malloc(n);
  m.stringToUTF8(s, p, n);
  return p;
};
const op = text('core.vocabulary');
const args = text('{}');
const answer = m._vx_call(op, args);
const envelope = JSON.parse(m.UTF8ToString(answer));
for (const p of [op, args, answer]) m._vx_free(p);
if (envelope.error) throw new Error(`core.vocabulary: ${envelope.error.message}`);
const { operations, errorCodes } = envelope.result;

const lines = [
  '// Generated from the core by scripts/core-operations.mjs (run by `make core-wasm`); do not edit.',
  '// Every operation of the core with its access, and every error code a failure may carry.',
  '',
  'export const CORE_OPERATIONS = {',
  ...Object.keys(operations)
    .sort()
    .map((name) => `  '${name}': '${operations[name]}',`),
  '} as const;',
  '',
  'export const CORE_ERROR_CODES = [',
  ...errorCodes.map((code) => `  '${code}',`),
  '] as const;',
  '',
];
const output = lines.join('\n');

let current = '';
try {
  current = readFileSync(target, 'utf8');
} catch {
  // Written below.
}
if (process.argv.includes('--check')) {
  if (current !== output) {
    console.error(`${target} is out of date: run \`make core-wasm\` and commit it`);
    process.exit(1);
  }
} else if (current !== output) {
  writeFileSync(target, output);
  console.log(`Updated ${target}`);
}
