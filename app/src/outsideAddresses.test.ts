import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { DEFAULT_OUTSIDE_ADDRESSES } from './outsideAddresses';

it('the desktop shell lets the page reach every default outside address', () => {
  const shellConfig = JSON.parse(readFileSync(resolve(process.cwd(), '../shell/config/app.json'), 'utf8'));
  const connect: string[] = shellConfig.contentSecurityPolicy['connect-src'];
  const { nbpApiOrigin, makerOrigin, sheetsHost, sheetsFileDomain } = DEFAULT_OUTSIDE_ADDRESSES;
  expect(connect).toEqual(
    expect.arrayContaining([nbpApiOrigin, makerOrigin, `https://${sheetsHost}`, `https://*.${sheetsFileDomain}`]),
  );
});
