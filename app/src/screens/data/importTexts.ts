import { countOf } from '../../ui/plural';

/** How many parsed rows the import preview lists. */
export const PREVIEW_LIMIT = 10;

/** The message after an import; refused lines are counted when there were any. */
export function importedMessage(imported: number, refused: number): string {
  const first = `Zaimportowano pomyślnie ${countOf(imported, { one: 'pozycję', few: 'pozycje', many: 'pozycji' })}.`;
  return refused > 0 ? `${first} Pominięto ${refused} z błędami.` : first;
}

/** A decimal text rounded half up to `places` places, written with a comma, for the preview. */
export function formatPlaces(decimal: string, places: number): string {
  const negative = decimal.startsWith('-');
  const digits = negative ? decimal.slice(1) : decimal;
  const [whole = '0', fraction = ''] = digits.split('.');
  if (!/^\d+$/.test(whole) || !/^\d*$/.test(fraction)) return decimal;
  const padded = (fraction + '0'.repeat(places + 1)).slice(0, places + 1);
  let scaled = BigInt(whole + padded.slice(0, places));
  if (Number(padded[places]) >= 5) scaled += 1n;
  const text = scaled.toString().padStart(places + 1, '0');
  const intPart = text.slice(0, text.length - places);
  const fracPart = places > 0 ? `,${text.slice(text.length - places)}` : '';
  return `${negative && scaled !== 0n ? '-' : ''}${intPart}${fracPart}`;
}
