import { CORE_ERROR_CODES, CORE_OPERATIONS } from './operations';
import type { CoreOps as CoreBoundaryOps } from './coreOps';
import type { AccountsOps } from '../lib/accounts/ops';
import type { AssetHubOps } from '../lib/assetHub/ops';
import type { CashOps } from '../lib/cash/ops';
import type { BackupOps } from '../lib/backup/ops';
import type { BondsOps } from '../lib/bonds/ops';
import type { DatesOps } from '../lib/dates/ops';
import type { DemoOps } from '../lib/demo/ops';
import type { DbOps } from '../lib/db/ops';
import type { DimensionsOps } from '../lib/dimensions/ops';
import type { DividendsOps } from '../lib/dividends/ops';
import type { FundingOps } from '../lib/funding/ops';
import type { HistoryOps } from '../lib/history/ops';
import type { MarketOps } from '../lib/market/ops';
import type { MoneyOps } from '../lib/money/ops';
import type { NbpOps } from '../lib/nbp/ops';
import type { NetworkOps } from '../lib/network/ops';
import type { OnboardingOps } from '../lib/onboarding/ops';
import type { OwnSourceOps } from '../lib/ownSource/ops';
import type { PriceImportOps } from '../lib/priceImport/ops';
import type { PricesOps } from '../lib/prices/ops';
import type { PriceStatusOps } from '../lib/priceStatus/ops';
import type { QuickAddOps } from '../lib/quickadd/ops';
import type { RebalancingOps } from '../lib/rebalancing/ops';
import type { ReturnsOps } from '../lib/returns/ops';
import type { RowsOps } from '../lib/rows/ops';
import type { SettingsOps } from '../lib/settings/ops';
import type { SheetOps } from '../lib/sheet/ops';
import type { StructureOps } from '../lib/structure/ops';
import type { UsageOps } from '../lib/usage/ops';
import type { TransactionsCsvOps } from '../lib/transactionsCsv/ops';
import type { ValuationOps } from '../lib/valuation/ops';

/*
 * The typed boundary between the page and the core. The core's list of operations and their access
 * (`operations.ts`, generated from the core) and each area's arguments and results (`lib/<area>/ops.ts`)
 * must name the same operations: the check below fails the type check when they differ.
 */

export { CORE_ERROR_CODES, CORE_OPERATIONS };

/**
 * What an operation may touch: `read` the open database, `write` to it, nothing (`plain`), or write
 * to the open database and run without one too (`writeIfOpen`).
 */
export type CoreAccess = (typeof CORE_OPERATIONS)[keyof typeof CORE_OPERATIONS];

/** Every code a `CoreError` may carry. */
export type CoreErrorCode = (typeof CORE_ERROR_CODES)[number];

/** One operation's arguments and result. */
export interface OpSignature<Args, Result> {
  args: Args;
  result: Result;
}

/** Every operation of the core: its arguments and result. */
export interface CoreOps
  extends CoreBoundaryOps,
    BackupOps,
    AccountsOps,
    AssetHubOps,
    CashOps,
    BondsOps,
    DatesOps,
    DemoOps,
    DbOps,
    DimensionsOps,
    DividendsOps,
    FundingOps,
    HistoryOps,
    MarketOps,
    MoneyOps,
    NbpOps,
    NetworkOps,
    OnboardingOps,
    OwnSourceOps,
    PriceImportOps,
    PricesOps,
    PriceStatusOps,
    QuickAddOps,
    RebalancingOps,
    ReturnsOps,
    RowsOps,
    SettingsOps,
    SheetOps,
    StructureOps,
    UsageOps,
    TransactionsCsvOps,
    ValuationOps {}

export type CoreOpName = keyof typeof CORE_OPERATIONS;

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
// Fails to compile when an operation is typed here but the core has none of that name, or the other way round.
const sameOperations: Same<keyof CoreOps, CoreOpName> = true;
void sameOperations;

/** The operations of one access (or of several). */
export type OpsWithAccess<A extends CoreAccess> = {
  [K in CoreOpName]: (typeof CORE_OPERATIONS)[K] extends A ? K : never;
}[CoreOpName];

/** What may be called without a database: pure computations. */
export type PlainOp = OpsWithAccess<'plain'>;
/** What may be called outside a write entry point. */
export type ReadOp = OpsWithAccess<'read' | 'plain'>;
/** What only the handle inside a write entry point offers. */
export type WriteOp = OpsWithAccess<'write' | 'writeIfOpen'>;
/** What may run before the database opens (`callWithoutDatabase`). */
export type NoDatabaseOp = OpsWithAccess<'plain' | 'writeIfOpen'>;

export type CoreArgs<K extends CoreOpName> = CoreOps[K]['args'];
export type CoreResult<K extends CoreOpName> = CoreOps[K]['result'];

/** The arguments parameter: optional when every argument is. */
export type CoreArgsParam<K extends CoreOpName> =
  Record<string, never> extends CoreArgs<K> ? [args?: CoreArgs<K>] : [args: CoreArgs<K>];

/** A handle that calls the operations `K` of the core. */
export interface CoreCaller<K extends CoreOpName> {
  call<Op extends K>(operation: Op, ...args: CoreArgsParam<Op>): CoreResult<Op>;
}

export const accessOf = (operation: CoreOpName): CoreAccess => CORE_OPERATIONS[operation];

/** True for an operation the read handle offers (by the core's own list). */
export const isReadOp = (operation: CoreOpName): operation is ReadOp => {
  const access: CoreAccess = CORE_OPERATIONS[operation];
  return access === 'read' || access === 'plain';
};

/** Fails to compile when a switch over a closed set of values leaves one out. */
export function unhandled(value: never): never {
  throw new Error(`Unhandled value: ${String(value)}`);
}
