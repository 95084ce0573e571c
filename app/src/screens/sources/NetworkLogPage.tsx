import { BackLink } from '../settings/BackLink';
import { ScreenPlaceholder } from '../ScreenPlaceholder';

/** The requests the program sent to the internet. */
export function NetworkLogPage() {
  return (
    <ScreenPlaceholder
      testId="screen-network-log"
      title="Log zapytań"
      back={<BackLink to="/settings/konserwacja" label="Konserwacja" />}
    />
  );
}
