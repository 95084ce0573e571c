import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

/** The file name under which the page build writes the decrypt page beside index.html. */
export const DECRYPT_TOOL_FILE = 'vexilor-decrypt.html';
const MODULE_ID = 'virtual:vexilor-decrypt-tool';
const RESOLVED_ID = `\0${MODULE_ID}`;

/**
 * The decrypt page as one self-contained document: the template with its style and script inlined,
 * every line ending in CR LF (the file is meant to be opened from disk on any system).
 */
export function buildDecryptTool(dir: string): string {
  const read = (name: string) => readFileSync(join(dir, name), 'utf8').replace(/\r\n/g, '\n').trimEnd();
  const script = read('decrypt-tool.js');
  if (/<\/script/i.test(script)) throw new Error('The decrypt script may not contain a closing script tag');
  const html = read('decrypt-tool.html')
    .replace('/*STYLE*/', () => read('decrypt-tool.css'))
    .replace('/*SCRIPT*/', () => script);
  return `${html}\n`.replace(/\n/g, '\r\n');
}

/**
 * Offers the page's text to the program as a module (its default export), loaded only when the page
 * is saved, and writes the same text beside the built page.
 */
export function decryptTool(dir: string): Plugin {
  return {
    name: 'vexilor-decrypt-tool',
    resolveId: (id) => (id === MODULE_ID ? RESOLVED_ID : null),
    load(id) {
      if (id !== RESOLVED_ID) return null;
      for (const name of ['decrypt-tool.html', 'decrypt-tool.css', 'decrypt-tool.js']) this.addWatchFile(join(dir, name));
      return `export default ${JSON.stringify(buildDecryptTool(dir))};`;
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: DECRYPT_TOOL_FILE, source: buildDecryptTool(dir) });
    },
  };
}
