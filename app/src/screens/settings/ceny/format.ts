import { momentText } from '../../../ui/momentText';

/** A `YYYY-MM-DD` date as the Polish screens write it: dd.mm.yyyy. */
export function plDate(date: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : date;
}

const DATE_TIME = new Intl.DateTimeFormat('pl-PL', { dateStyle: 'short', timeStyle: 'short' });

/**
 * A moment as local date and time in the Polish locale, or "—" for a stored time that is no moment
 * (a restored file or an older image can hold one): the screen shows the rest rather than failing.
 */
export const plDateTime = (ms: number): string => momentText(DATE_TIME, ms);
