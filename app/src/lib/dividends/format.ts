// Built once: a dividend report writes a date and a quantity on every row, and building a formatter
// takes far longer than using one.
const UTC_DAY = new Intl.DateTimeFormat('pl-PL', { timeZone: 'UTC' });
const QUANTITY = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 6 });

/** The pl-PL date of a calendar day (`YYYY-MM-DD`), taken in UTC so no zone moves it. */
export function formatUtcDay(day: string): string {
  const ms = Date.parse(`${day}T00:00:00Z`);
  return Number.isNaN(ms) ? day : UTC_DAY.format(ms);
}

/** A quantity in the Polish number format, with at most 6 fraction digits. */
export function formatQuantity(quantity: string | number): string {
  const value = typeof quantity === 'number' ? quantity : Number(quantity);
  if (!Number.isFinite(value)) return String(quantity);
  return QUANTITY.format(value);
}
