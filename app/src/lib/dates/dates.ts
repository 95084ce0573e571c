import { CoreError, getLoadedCore } from '../../core/client';
import type { CoreArgsParam, CoreResult } from '../../core/ops';

/** Calendar dates are texts YYYY-MM-DD; instants are milliseconds. The rules live in the core. */

export const MS_PER_DAY = 86_400_000;

/** Minutes east of UTC of the device's time zone at that moment (daylight saving included). */
export function localOffsetMinutes(moment: number = Date.now()): number {
  const offset = -new Date(moment).getTimezoneOffset();
  // A moment that is not a time has no offset; the core then reports it as not a valid time.
  return Number.isFinite(offset) ? offset : 0;
}

/** From `from` (ms) on, the device's offset is `offsetMinutes`, until the next change. */
export interface OffsetChange {
  from: number;
  offsetMinutes: number;
}

// Zones change their offset at most once within an hour; each change is then found to the millisecond.
const OFFSET_PROBE_MS = 3_600_000;

/**
 * The device's offsets over `from`..`to`: the offset in force at `from`, then every change with the
 * instant it takes effect. The core dates stored times by these (a time a week before the clocks
 * went back has the summer offset, not today's). Over years, probing once a day (`probeMs`) keeps
 * the cost low and still finds every change of a zone that changes twice a year.
 */
export function localOffsetChanges(from: number, to: number, probeMs: number = OFFSET_PROBE_MS): OffsetChange[] {
  const changes: OffsetChange[] = [{ from, offsetMinutes: localOffsetMinutes(from) }];
  for (let at = from; at < to; ) {
    const next = Math.min(at + probeMs, to);
    const before = changes[changes.length - 1]!.offsetMinutes;
    if (localOffsetMinutes(next) !== before) {
      let same = at;
      let changed = next;
      while (changed - same > 1) {
        const middle = Math.floor((same + changed) / 2);
        if (localOffsetMinutes(middle) === before) same = middle;
        else changed = middle;
      }
      changes.push({ from: changed, offsetMinutes: localOffsetMinutes(changed) });
    }
    at = next;
  }
  return changes;
}

type DatesOp = 'dates.toIsoDate' | 'dates.todayLocal' | 'dates.parseIsoDate' | 'dates.addDays' | 'dates.historyCutoffDate';

function dates<K extends DatesOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> {
  try {
    return getLoadedCore().call(operation, ...args);
  } catch (error) {
    if (error instanceof CoreError && error.code === 'range_error') throw new RangeError(error.message);
    throw error;
  }
}

// The platform's valid instants: at most 8.64e15 ms either side of the epoch.
const MAX_INSTANT_MS = 8.64e15;

const invalidTime = (): never => {
  throw new RangeError('Invalid time value');
};

/**
 * A moment as the whole milliseconds the core takes; anything that is no time fails like the platform
 * (a moment past the valid instants too: one beyond the core's integers would otherwise come back as a
 * refused argument instead of the range error).
 */
function instant(moment: number): number {
  if (!(Math.abs(moment) <= MAX_INSTANT_MS)) invalidTime();
  return Math.trunc(moment);
}

/** The UTC calendar date of an instant. */
export const toIsoDate = (ms: number): string => dates('dates.toIsoDate', { ms: instant(ms) });

/** The local calendar date of a moment. */
export function todayLocal(moment: number = Date.now()): string {
  const now = instant(moment);
  return dates('dates.todayLocal', { now, localOffsetMinutes: localOffsetMinutes(now) });
}

/** Midnight UTC of a date text in ms; NaN for a text that is not a calendar date (2024-02-30 is not). */
export function parseIsoDate(date: string): number {
  return dates('dates.parseIsoDate', { date }) ?? Number.NaN;
}

/** Pure UTC day arithmetic; n may be negative. More days than lie between the first and last instant are no time. */
export function addDays(date: string, days: number): string {
  if (!(Math.abs(days) <= (2 * MAX_INSTANT_MS) / MS_PER_DAY)) invalidTime();
  return dates('dates.addDays', { date, days });
}

/** The last day whose close counts as final: the earlier of the moment's UTC and local dates. */
export function historyCutoffDate(moment: number = Date.now()): string {
  const now = instant(moment);
  return dates('dates.historyCutoffDate', { now, localOffsetMinutes: localOffsetMinutes(now) });
}
