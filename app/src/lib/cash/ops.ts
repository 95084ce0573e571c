import type { OpSignature } from '../../core/ops';
import type { TransactionRecord } from '../db/schema';
import type { CashLedgerAnswer, CashOperationValues, NegativeFinding, PendingCashChange } from './cash';

/** Deposits, withdrawals and the cash ledger. */
export interface CashOps {
  'cash.addOperation': OpSignature<
    { type: 'DEPOSIT' | 'WITHDRAWAL'; values: CashOperationValues; now: number },
    TransactionRecord
  >;
  'cash.updateOperation': OpSignature<{ id: string; values: CashOperationValues; now: number }, TransactionRecord>;
  'cash.deleteOperation': OpSignature<{ id: string }, null>;
  'cash.ledger': OpSignature<{ accountId: string | null }, CashLedgerAnswer>;
  'cash.checkNegative': OpSignature<{ change: PendingCashChange }, NegativeFinding | null>;
}
