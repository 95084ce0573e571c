import type { OpSignature } from '../../core/ops';
import type { OutsideAddresses } from '../../outsideAddresses';
import type { RequestRecipient } from './destinations';
import type { NetworkLogEntry, NetworkLogRow, NetworkPurpose } from './networkLog';

export interface RequestFacts {
  url: string;
  method?: string | null;
  purpose: NetworkPurpose;
  secret?: string | null;
  at: number;
  responseTimeMs: number;
  statusCode?: number | null;
  error?: string;
  aborted?: boolean;
}

type Removed = { removed: number };

/** The network-request log. */
export interface NetworkOps {
  'network.buildEntry': OpSignature<RequestFacts, NetworkLogEntry>;
  'network.maskSecret': OpSignature<{ text: string; secret: string }, string>;
  'network.store': OpSignature<{ entries: readonly NetworkLogEntry[]; now: number }, Removed>;
  'network.prune': OpSignature<{ now: number }, Removed>;
  'network.list': OpSignature<{ now: number }, NetworkLogRow[]>;
  'network.clear': OpSignature<Record<string, never>, Removed>;
  'network.toCsv': OpSignature<
    {
      rows: readonly NetworkLogRow[];
      localOffsetMinutes?: number;
      localOffsetsMinutes?: number[];
      nbpApiOrigin: string;
    },
    string
  >;
  'network.describeUrl': OpSignature<{ url: string; nbpApiOrigin: string }, RequestRecipient>;
  'network.purposeLabel': OpSignature<{ key: string }, string>;
  'network.isAllowedSourceHost': OpSignature<{ host: string; sheetsHost: string }, boolean>;
  'network.vocabulary': OpSignature<OutsideAddresses, unknown>;
}
