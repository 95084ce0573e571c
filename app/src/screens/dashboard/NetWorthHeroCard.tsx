import { AlertTriangle, CheckCircle2 } from 'lucide-react';
import { Link } from 'react-router';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { amountText } from '../../ui/amountText';
import { cn } from '../../ui/cn';
import { BaseCard } from '../../ui/kit/BaseCard';
import { InfoTooltip } from '../../ui/kit/Tooltip';
import { UI_TEXTS } from '../../ui/texts';
import { formatMoney, TONE_CLASSES } from './format';
import { shownSign } from '../portfolio/format';
import { PORTFOLIO_CASH_URL } from './routes';

const TEXTS = UI_TEXTS.PL.DASHBOARD;
const STALE = 'Dane nieaktualne lub brak połączenia';

export interface NetWorthHeroCardProps {
  totalNetWorth: MoneyJson;
  totalAssets: MoneyJson;
  totalLiabilities: MoneyJson;
  totalCash: MoneyJson;
  cashRateWarning: boolean;
  /** The selected sub-portfolio's name, or null for the whole portfolio. */
  portfolioName: string | null;
}

// The browser reports when the figure is first painted (element timing; the start-up benchmark reads it).
// React's types do not list the attribute, which it passes on as given.
const PAINT_TIMING: Record<string, string> = { elementtiming: 'net-worth' };

/**
 * The card colours, links and checks each amount by its sign as shown (`shownSign`): -0.004 zł reads
 * "0,00 zł" and is zero, the way the portfolio page and the cash balances read the same totals, so
 * one "0,00 zł" never reads as zero in one place and as something in another.
 */
const amountSign = (m: MoneyJson) => shownSign(m.amount);

/** Net worth with its assets (cash among them) and liabilities. */
export function NetWorthHeroCard({
  totalNetWorth,
  totalAssets,
  totalLiabilities,
  totalCash,
  cashRateWarning,
  portfolioName,
}: NetWorthHeroCardProps) {
  const worth = amountSign(totalNetWorth);
  const cashText = formatMoney(totalCash);
  const cashClass = amountSign(totalCash) < 0 ? 'text-destructive' : undefined;
  return (
    <BaseCard
      data-testid="net-worth-hero"
      title={portfolioName ? `${TEXTS.NET_WORTH} · ${portfolioName}` : TEXTS.NET_WORTH}
    >
      <div
        className={cn(
          'text-3xl font-bold tabular-nums wrap-anywhere sm:text-4xl',
          TONE_CLASSES[worth < 0 ? 'negative' : worth > 0 ? 'positive' : 'neutral'],
        )}
        data-testid="net-worth-value"
        {...PAINT_TIMING}
      >
        {amountText(formatMoney(totalNetWorth))}
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1 text-sm text-muted-foreground">
        <span className="inline-flex flex-wrap items-center gap-1">
          {TEXTS.ASSETS} <span className="font-medium text-foreground tabular-nums">{formatMoney(totalAssets)}</span>
          <span>
            ({TEXTS.HERO_CASH}{' '}
            {amountSign(totalCash) === 0 || portfolioName !== null ? (
              <span className={cn('tabular-nums', cashClass)} data-testid="hero-cash">
                {cashText}
              </span>
            ) : (
              <Link to={PORTFOLIO_CASH_URL} className={cn('underline underline-offset-2 tabular-nums', cashClass)} data-testid="hero-cash">
                {cashText}
              </Link>
            )}
            )
          </span>
          {cashRateWarning && (
            <InfoTooltip aria-label={STALE} content={STALE} className="text-warning">
              <AlertTriangle className="size-4" />
            </InfoTooltip>
          )}
        </span>
        <span className="inline-flex items-center gap-1">
          {TEXTS.LIABILITIES} <span className="font-medium text-foreground tabular-nums">{formatMoney(totalLiabilities)}</span>
          {amountSign(totalLiabilities) === 0 && <CheckCircle2 role="img" className="size-4 text-success" aria-label={TEXTS.HERO_NO_LIABILITIES} />}
        </span>
      </div>
    </BaseCard>
  );
}
