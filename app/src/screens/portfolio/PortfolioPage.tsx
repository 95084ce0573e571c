import { UI_TEXTS } from '../../ui/texts';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

const TEXTS = UI_TEXTS.PL.PORTFOLIO;

/** Positions with their values, the structure view and the cash balances. */
export function PortfolioPage() {
  return <ScreenPlaceholder testId="screen-portfolio" title={TEXTS.TITLE} cards={[TEXTS.ASSETS, TEXTS.CASH]} />;
}
