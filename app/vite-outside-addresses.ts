import type { Plugin } from 'vite';
import { connectSources, OUTSIDE_ADDRESSES_FILE, outsideAddresses } from './src/outsideAddresses.ts';

/**
 * Writes the build's outside addresses beside the page (`outside-addresses.json`), where the desktop
 * shell builds its content security policy from them: one set of addresses for the browser and the window.
 */
export function outsideAddressesFile(): Plugin {
  let env: Record<string, string> = {};
  return {
    name: 'vexilor-outside-addresses',
    apply: 'build',
    configResolved(config) {
      env = config.env;
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: OUTSIDE_ADDRESSES_FILE, source: outsideAddressesJson(env) });
    },
  };
}

/** The file's text for these build variables. */
export const outsideAddressesJson = (env: Readonly<Record<string, unknown>>): string =>
  `${JSON.stringify({ connectSrc: connectSources(outsideAddresses(env)) }, null, 2)}\n`;
