/**
 * A stored instant in `format`, or "—" for none or for one no calendar holds (an older image, another
 * program's file): the screen shows the rest instead of failing on it.
 */
export function momentText(format: Intl.DateTimeFormat, ms: number | null): string {
  const moment = new Date(ms ?? Number.NaN);
  return Number.isNaN(moment.getTime()) ? '—' : format.format(moment);
}
