/**
 * The outside addresses the page talks to, chosen at build time. Shared by the page's configuration
 * and the build, so both read the same variables with the same defaults.
 */
export interface OutsideAddresses {
  /** NBP's web API (exchange rates of table A). */
  nbpApiOrigin: string;
  /** The maker's server: serves the application, the bond data file and the NBP proxy. */
  makerOrigin: string;
  /** The spreadsheet service's document host: published sheets and the usage web form. */
  sheetsHost: string;
  /** The domain of the spreadsheet service's file servers, where published sheets are redirected. */
  sheetsFileDomain: string;
}

export const DEFAULT_OUTSIDE_ADDRESSES: Readonly<OutsideAddresses> = {
  nbpApiOrigin: 'https://api.nbp.pl',
  // The maker's own server (application files, bond data, NBP proxy).
  makerOrigin: 'https://data.vexilor.app',
  sheetsHost: 'docs.google.com',
  sheetsFileDomain: 'googleusercontent.com',
};

export const OUTSIDE_ADDRESS_VARIABLES = {
  nbpApiOrigin: 'VITE_NBP_API_ORIGIN',
  makerOrigin: 'VITE_MAKER_ORIGIN',
  sheetsHost: 'VITE_SHEETS_HOST',
  sheetsFileDomain: 'VITE_SHEETS_FILE_DOMAIN',
} as const satisfies Record<keyof OutsideAddresses, string>;

/** The addresses from build variables; an unset or blank variable keeps its default. */
export function outsideAddresses(env: Readonly<Record<string, unknown>>): OutsideAddresses {
  const pick = (key: keyof OutsideAddresses): string => {
    const value = env[OUTSIDE_ADDRESS_VARIABLES[key]];
    const text = typeof value === 'string' ? value.trim() : '';
    if (!text) return DEFAULT_OUTSIDE_ADDRESSES[key];
    // Origins end without a slash so paths can be appended; hosts are compared in lower case.
    return key.endsWith('Origin') ? text.replace(/\/+$/, '') : text.toLowerCase();
  };
  return {
    nbpApiOrigin: pick('nbpApiOrigin'),
    makerOrigin: pick('makerOrigin'),
    sheetsHost: pick('sheetsHost'),
    sheetsFileDomain: pick('sheetsFileDomain'),
  };
}

/** Where the page build writes the addresses for the desktop shell's content security policy. */
export const OUTSIDE_ADDRESSES_FILE = 'outside-addresses.json';

/** The content-security-policy sources (connect-src) that let the page reach exactly these addresses. */
export function connectSources(addresses: OutsideAddresses): string[] {
  return [
    addresses.makerOrigin,
    addresses.nbpApiOrigin,
    `https://${addresses.sheetsHost}`,
    `https://*.${addresses.sheetsFileDomain}`,
  ];
}
