import type { OpSignature } from '../../core/ops';

/** What the guide knows about the database. */
export interface GuideProbe {
  hidden: boolean;
  /** Any transaction exists. */
  hasData: boolean;
  hasPriceSource: boolean;
  sourceSkipped: boolean;
  accountCount: number;
  /** A purchase dated before today (local). */
  hasDatedPurchases: boolean;
  assetsWithoutPrice: number;
  hasBenchmarkHistory: boolean;
}

export type GuideItem =
  | { id: 'unpriced'; count: number }
  | { id: 'accounts' }
  | { id: 'purchaseDates' }
  | { id: 'benchmarkHistory' };

export type GuideDecision =
  | { card: 'start'; items: { sourceDone: boolean; sourceSkipped: boolean } }
  | { card: 'next'; items: GuideItem[] }
  | { card: null; items: [] };

/** The onboarding guide: the probe, the decision and its two flags. */
export interface OnboardingOps {
  'onboarding.probe': OpSignature<{ now: number; localOffsetMinutes: number }, GuideProbe>;
  'onboarding.decide': OpSignature<{ probe: GuideProbe }, GuideDecision>;
  'onboarding.hide': OpSignature<{ now: number }, null>;
  'onboarding.skipSource': OpSignature<{ now: number }, null>;
}
