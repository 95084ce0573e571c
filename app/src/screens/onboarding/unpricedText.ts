import { UI_TEXTS } from '../../ui/texts';
import { pluralForm } from '../../ui/plural';

const TEXTS = UI_TEXTS.PL.ONBOARDING;

/** "1 aktywo", "2 aktywa" (but 12 aktywów), "5 aktywów" — followed by "bez ceny". */
export const unpricedText = (count: number): string =>
  `${count}${pluralForm(count, { one: TEXTS.UNPRICED_ONE, few: TEXTS.UNPRICED_FEW, many: TEXTS.UNPRICED_MANY })}`;
