import { outsideAddresses } from './outsideAddresses';

/**
 * Outside addresses of this build. Set them at build time with `VITE_NBP_API_ORIGIN`,
 * `VITE_MAKER_ORIGIN`, `VITE_SHEETS_HOST` and `VITE_SHEETS_FILE_DOMAIN` (see the README).
 */
const addresses = outsideAddresses(import.meta.env);

export const NBP_API_ORIGIN = addresses.nbpApiOrigin;
export const MAKER_ORIGIN = addresses.makerOrigin;
export const SHEETS_HOST = addresses.sheetsHost;
export const SHEETS_FILE_DOMAIN = addresses.sheetsFileDomain;

/** The maker's bond and inflation data file. */
export const BOND_DATA_URL = `${MAKER_ORIGIN}/data/bond-series.json`;
