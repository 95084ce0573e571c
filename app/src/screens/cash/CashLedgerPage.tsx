import { UI_TEXTS } from '../../ui/texts';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

const TEXTS = UI_TEXTS.PL.CASH_LEDGER;

/** Every cash movement of the accounts, with the balance after each. */
export function CashLedgerPage() {
  return <ScreenPlaceholder testId="screen-cash-ledger" title={TEXTS.TITLE} description={TEXTS.SUBTITLE} />;
}
