import { ScreenPlaceholder } from '../ScreenPlaceholder';

/** Diagnostics; reached by address only. */
export function DebugPage() {
  return <ScreenPlaceholder testId="screen-debug" title="Debug Page" description="System diagnostics and testing tools" />;
}
