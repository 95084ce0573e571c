import type { OpSignature } from '../../core/ops';
import type { AccountRecord, SubPortfolioRecord } from '../db/schema';
import type { MoneyJson } from '../valuation/netWorth';
import type {
  AccountInput,
  LimitInput,
  RetirementLimit,
  RetirementLimitStatus,
  SubPortfolioInput,
  ValidationResult,
} from './accounts';

type None = Record<string, never>;
type Stamp = { now: number; localOffsetMinutes: number };

/** Accounts, sub-portfolios and the IKE/IKZE limits. */
export interface AccountsOps {
  'accounts.list': OpSignature<None, AccountRecord[]>;
  'accounts.validate': OpSignature<{ input: AccountInput; limits?: LimitInput[]; update?: boolean }, ValidationResult>;
  'accounts.add': OpSignature<{ input: AccountInput; limits?: LimitInput[] } & Stamp, AccountInput & { id: string }>;
  'accounts.update': OpSignature<{ id: string; changes: AccountInput; limits?: LimitInput[] } & Stamp, null>;
  'accounts.setSubPortfolio': OpSignature<{ id: string; subPortfolioId: string | null; now: number }, null>;
  'accounts.delete': OpSignature<{ id: string }, null>;
  'accounts.okiLimitOf': OpSignature<{ account: AccountRecord }, MoneyJson | null>;
  'accounts.subPortfolioList': OpSignature<None, SubPortfolioRecord[]>;
  'accounts.subPortfolioAdd': OpSignature<{ input: SubPortfolioInput; now: number }, { id: string }>;
  'accounts.subPortfolioUpdate': OpSignature<{ id: string; changes: SubPortfolioInput; now: number }, null>;
  'accounts.subPortfolioDelete': OpSignature<{ id: string }, null>;
  'accounts.limits': OpSignature<None, RetirementLimit[]>;
  'accounts.saveLimit': OpSignature<{ kind: string; amount: string; year: number; now: number }, null>;
  'accounts.limitStatuses': OpSignature<Stamp, RetirementLimitStatus[]>;
  'accounts.vocabulary': OpSignature<
    None,
    {
      retirementLimitKinds: string[];
      retirementLimitMax: number;
      generalAccountName: string;
      generalAccountRefusal: string;
    }
  >;
}
