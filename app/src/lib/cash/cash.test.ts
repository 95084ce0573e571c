import { describe, expect, it } from 'vitest';
import { attachLedgerAccounts, type CashLedgerAnswer } from './cash';
import type { AccountRecord, TransactionRecord } from '../db/schema';

const account = (id: string) => ({ id, name: `Konto ${id}`, currency: 'PLN' }) as unknown as AccountRecord;
const row = (id: string, accountId: string) => ({
  tx: { id } as TransactionRecord,
  accountId,
  kind: 'DEPOSIT' as const,
  delta: null,
  leftOut: true,
  balanceAfter: { amount: '0', currency: 'PLN' },
  assetName: null,
  fee: null,
  editable: false,
  deletable: true,
});

describe('the ledger rows the screens get', () => {
  it('carry their account back in place of its id, one shared object per account, in the core order', () => {
    const answer: CashLedgerAnswer = { accounts: { k: account('k'), d: account('d') }, rows: [row('t1', 'k'), row('t2', 'd'), row('t3', 'k')] };
    const rows = attachLedgerAccounts(answer);
    expect(rows.map((r) => `${r.tx.id}:${r.account.name}`)).toEqual(['t1:Konto k', 't2:Konto d', 't3:Konto k']);
    expect(rows[0]?.account).toBe(rows[2]?.account);
    expect(Object.keys(rows[0] ?? {})).toEqual(['tx', 'account', 'kind', 'delta', 'leftOut', 'balanceAfter', 'assetName', 'fee', 'editable', 'deletable']);
  });

  it('fail loudly rather than list a row without its account', () => {
    expect(() => attachLedgerAccounts({ accounts: {}, rows: [row('t1', 'gone')] })).toThrow(/gone/);
  });
});
