import { AlertCircle, Calculator, CheckCircle2, XCircle } from 'lucide-react';
import { Money } from '../../lib/money/money';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import type { useNetWorth } from '../../lib/valuation/useNetWorth';
import { QuickAddForm } from '../quickadd';
import { BaseCard } from '../../ui/kit/BaseCard';
import { StatCard } from './StatCard';
import { plainDecimal } from '../portfolio/format';

const formatCurrency = (money: MoneyJson | null | undefined, fallback = 'PLN'): string =>
  money ? Money.fromJSON(money).format() : Money.zero(fallback).format();

type NetWorthProps = { netWorth: ReturnType<typeof useNetWorth> };

function StatusCards({ netWorth }: NetWorthProps) {
  const { breakdown, loading, error } = netWorth;
  const engineReady = breakdown !== null;
  return (
    <>
      <StatCard icon={<Calculator aria-hidden="true" className="size-4" />} title="Net Worth">
        <span>Status: {loading ? 'Calculating...' : 'Ready'}</span>
        <span>Positions: {breakdown?.assetValuation.positions.length ?? 0}</span>
        <span>Engine: {engineReady ? 'Ready' : 'Not loaded'}</span>
      </StatCard>
      <StatCard icon={<AlertCircle aria-hidden="true" className="size-4" />} title="Health">
        {error ? (
          <>
            <span className="flex items-center gap-1">
              <XCircle aria-hidden="true" className="size-4 text-destructive" />
              Error
            </span>
            <span className="text-destructive">{error}</span>
          </>
        ) : (
          <span className="flex items-center gap-1">
            <CheckCircle2 aria-hidden="true" className="size-4 text-success" />
            Healthy
          </span>
        )}
      </StatCard>
    </>
  );
}

function SanityCard({ netWorth }: NetWorthProps) {
  const { breakdown, loading, error } = netWorth;
  return (
    <BaseCard title="Net Worth Sanity Check">
      <div className="flex flex-col gap-3 text-sm" data-testid="debug-sanity">
        <h3 className="font-semibold">Net Worth Calculation Verification</h3>
        {loading ? (
          <p>Loading net worth data...</p>
        ) : error || !breakdown ? (
          <p className="text-destructive">Error: {error}</p>
        ) : (
          <>
            <div>
              <p className="font-medium">Calculation Integrity:</p>
              {breakdown.validation.isValid ? (
                <p>✅ All calculations valid</p>
              ) : (
                <>
                  <p>❌ Validation errors found</p>
                  {breakdown.validation.errors.map((text) => (
                    <p key={text}>• {text}</p>
                  ))}
                </>
              )}
            </div>
            <div className="grid gap-3 md:grid-cols-3">
              <div className="rounded-md bg-green-50 p-3 dark:bg-green-950">
                <p>Total Assets</p>
                <p className="font-semibold">{formatCurrency(breakdown.totalAssets)}</p>
              </div>
              <div className="rounded-md bg-red-50 p-3 dark:bg-red-950">
                <p>Total Liabilities</p>
                <p className="font-semibold">{formatCurrency(breakdown.totalLiabilities)}</p>
              </div>
              <div className="rounded-md bg-blue-50 p-3 dark:bg-blue-950">
                <p>Net Worth</p>
                <p className="font-semibold" data-testid="debug-net-worth">
                  {formatCurrency(breakdown.totalNetWorth)}
                </p>
              </div>
            </div>
            <div className="flex flex-col gap-1">
              <p className="font-medium">Detailed Breakdown:</p>
              <p className="font-medium">Cash Positions:</p>
              {breakdown.cashBreakdown.map((cash) => (
                <p key={cash.account.id}>
                  {cash.account.name}: {formatCurrency(cash.balance)}
                </p>
              ))}
              <p className="font-medium">Asset Positions:</p>
              {breakdown.assetValuation.positions.map((position) => (
                <p key={position.asset.id}>
                  {/* Written out as the positions list writes it: the core gives 5e-8 for a tiny holding. */}
                  {position.asset.ticker}: {plainDecimal(position.quantity)} shares @{' '}
                  {position.currentPrice ? formatCurrency(position.currentPrice) : 'N/A'} ={' '}
                  {formatCurrency(position.currentTotalValue)}
                </p>
              ))}
            </div>
          </>
        )}
      </div>
    </BaseCard>
  );
}


export const DebugNetWorth = { StatusCards, SanityCard };
export const DebugQuickAdd = QuickAddForm;
