import { BackLink } from '../settings/BackLink';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

/** Per price source, for the NBP rates and per instrument: whether a price is there, and why not. */
export function PriceStatusPage() {
  return (
    <ScreenPlaceholder
      testId="screen-price-status"
      title="Stan cen"
      back={<BackLink to="/settings/ceny" label="Źródła cen" />}
    />
  );
}
