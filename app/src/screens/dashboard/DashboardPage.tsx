import { UI_TEXTS } from '../../ui/texts';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

const TEXTS = UI_TEXTS.PL.DASHBOARD;

/** The start page: net worth, returns against the benchmark, contributions and limits. */
export function DashboardPage() {
  return (
    <ScreenPlaceholder
      testId="screen-dashboard"
      title={TEXTS.TITLE}
      cards={[TEXTS.NET_WORTH, TEXTS.RETURNS.TITLE, TEXTS.BENCHMARK.TITLE, TEXTS.CONTRIBUTIONS.TITLE]}
    />
  );
}
