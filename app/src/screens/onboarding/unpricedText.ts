import { UI_TEXTS } from '../../ui/texts';

const TEXTS = UI_TEXTS.PL.ONBOARDING;

/** "1 aktywo", "2–4 aktywa" (but 12–14 aktywów), otherwise "aktywów" — followed by "bez ceny". */
export function unpricedText(count: number): string {
  const lastDigit = count % 10;
  const lastTwo = count % 100;
  if (count === 1) return `${count}${TEXTS.UNPRICED_ONE}`;
  if (lastDigit >= 2 && lastDigit <= 4 && !(lastTwo >= 12 && lastTwo <= 14)) return `${count}${TEXTS.UNPRICED_FEW}`;
  return `${count}${TEXTS.UNPRICED_MANY}`;
}
