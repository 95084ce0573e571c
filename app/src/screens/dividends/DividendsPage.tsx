import { UI_TEXTS } from '../../ui/texts';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

const TEXTS = UI_TEXTS.PL.DIVIDENDS;

/** Dividends received and the projection for the coming year. */
export function DividendsPage() {
  return (
    <ScreenPlaceholder
      testId="screen-dividends"
      title={TEXTS.TITLE}
      description={TEXTS.SUBTITLE}
      cards={[TEXTS.SUMMARY_TITLE, TEXTS.PROJECTION_TITLE, TEXTS.HISTORY_TITLE]}
    />
  );
}
