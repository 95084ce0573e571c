import type { OpSignature } from '../../core/ops';
import type { NbpLogRow, PriceStatusSnapshotCore, SourcelessHeldAsset } from '../prices/priceStatus';
import type { NeededTicker } from '../prices/priceRouting';

/** What the price status covers: held and benchmark instruments, their sources, the NBP log rows. */
export interface PriceStatusOps {
  'priceStatus.heldAssetIds': OpSignature<Record<string, never>, string[]>;
  'priceStatus.neededTickers': OpSignature<Record<string, never>, NeededTicker[]>;
  'priceStatus.snapshot': OpSignature<{ now: number }, PriceStatusSnapshotCore>;
  'priceStatus.sourcelessHeldAssets': OpSignature<Record<string, never>, SourcelessHeldAsset[]>;
  /** With `now`, rows stamped after it (logged before the clock was set back) are left out. */
  'priceStatus.nbpLogRows': OpSignature<
    { proxy: boolean; now?: number },
    { latest: NbpLogRow | null; lastGood: NbpLogRow | null }
  >;
}
