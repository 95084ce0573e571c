import { getLoadedCore } from '../../core/client';
import { CORE_VOCABULARY, type NetworkDestination } from '../../core/vocabulary';
import { NBP_API_ORIGIN, SHEETS_HOST } from '../../config';

export type { NetworkDestination };

/** The places the program talks to, for the public data-sources page, with this build's hosts. */
export const NETWORK_DESTINATIONS: readonly Readonly<NetworkDestination>[] = CORE_VOCABULARY.network.networkDestinations;

/** The one host own price sources may be read from: the spreadsheet service's document host. */
export const ALLOWED_SOURCE_HOSTS: readonly string[] = CORE_VOCABULARY.network.allowedSourceHosts;

/** True when the host, in lower case, is an allowed source host. Callers also refuse explicit ports. */
export const isAllowedSourceHost = (host: string): boolean =>
  getLoadedCore().call('network.isAllowedSourceHost', { host, sheetsHost: SHEETS_HOST });

export interface RequestRecipient {
  host: string;
  label: string;
  viaProxy: boolean;
}

/** Who a logged URL went to: a request through the maker's proxy is attributed to its target. */
export const describeRequestUrl = (url: string): RequestRecipient =>
  getLoadedCore().call('network.describeUrl', { url, nbpApiOrigin: NBP_API_ORIGIN });
