import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { outsideAddressesJson } from '../vite-outside-addresses';
import { connectSources, DEFAULT_OUTSIDE_ADDRESSES, outsideAddresses } from './outsideAddresses';

it('the desktop shell lets the page reach every default outside address', () => {
  const connect = connectSources(DEFAULT_OUTSIDE_ADDRESSES);
  const { nbpApiOrigin, makerOrigin, sheetsHost, sheetsFileDomain } = DEFAULT_OUTSIDE_ADDRESSES;
  expect(connect).toEqual(
    expect.arrayContaining([nbpApiOrigin, makerOrigin, `https://${sheetsHost}`, `https://*.${sheetsFileDomain}`]),
  );
});

it('builds the shell policy from the build settings, not from hosts repeated in the shell', () => {
  const shellConfig = JSON.parse(readFileSync(resolve(process.cwd(), '../shell/config/app.json'), 'utf8'));
  expect(shellConfig.contentSecurityPolicy['connect-src']).toEqual(["'self'"]);
  const addresses = outsideAddresses({ VITE_MAKER_ORIGIN: 'http://127.0.0.1:8765/', VITE_NBP_API_ORIGIN: ' ' });
  expect(connectSources(addresses)).toEqual([
    'http://127.0.0.1:8765',
    DEFAULT_OUTSIDE_ADDRESSES.nbpApiOrigin,
    `https://${DEFAULT_OUTSIDE_ADDRESSES.sheetsHost}`,
    `https://*.${DEFAULT_OUTSIDE_ADDRESSES.sheetsFileDomain}`,
  ]);
});

it('writes the file the shell reads with the addresses of this build', () => {
  const json = JSON.parse(outsideAddressesJson({ VITE_MAKER_ORIGIN: 'http://127.0.0.1:8765', VITE_SHEETS_HOST: 'Sheets.Test' }));
  expect(json.connectSrc).toEqual([
    'http://127.0.0.1:8765',
    DEFAULT_OUTSIDE_ADDRESSES.nbpApiOrigin,
    'https://sheets.test',
    `https://*.${DEFAULT_OUTSIDE_ADDRESSES.sheetsFileDomain}`,
  ]);
});
