import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

/** The engine's bytes, read once from where the build puts them for the page (tests run in app/). */
export const coreWasmBytes = readFileSync(resolve(process.cwd(), 'public/sql-wasm-browser.wasm'));
