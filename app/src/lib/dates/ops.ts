import type { OpSignature } from '../../core/ops';

interface Moment {
  now: number;
  localOffsetMinutes: number;
}

/** Calendar dates: texts YYYY-MM-DD; instants in ms. */
export interface DatesOps {
  'dates.toIsoDate': OpSignature<{ ms: number }, string>;
  'dates.todayLocal': OpSignature<Moment, string>;
  'dates.parseIsoDate': OpSignature<{ date: string }, number | null>;
  'dates.addDays': OpSignature<{ date: string; days: number }, string>;
  'dates.historyCutoffDate': OpSignature<Moment, string>;
}
