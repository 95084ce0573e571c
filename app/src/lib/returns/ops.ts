import type { OpSignature } from '../../core/ops';
import type { PerformanceReading, PeriodId } from './performance';

/** Returns: the performance of a period with its benchmark and contributions, and the formulas alone. */
export interface ReturnsOps {
  'returns.performance': OpSignature<
    { subPortfolioId?: string | null; period: PeriodId; today: string; localOffsetMinutes?: number; now?: number },
    PerformanceReading
  >;
  'returns.xirr': OpSignature<
    { flows: readonly { date: string; amount: string | number }[]; repeat?: number },
    string | null
  >;
  'returns.twr': OpSignature<
    {
      start: string | number;
      days: readonly { flow: string | number; before?: string | number | null; after: string | number }[];
      end?: string | number | null;
      repeat?: number;
    },
    { factor: string; links: number }
  >;
  'returns.annualize': OpSignature<{ r: string | number; days: number; fromCumulative?: boolean }, string | null>;
  'returns.cpiGrowth': OpSignature<{ from: string; to: string }, string>;
}
