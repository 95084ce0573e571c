import { BrowserRouter } from 'react-router';
import { isDemoMode } from '../boot/environment';
import { DEMO_PATH } from '../boot/paths';
import { DemoBar } from '../screens/demo/DemoBar';
import { useAutoLock } from '../screens/protection/useAutoLock';
import { UsagePrompt, UsageTermsGate, useUsageState } from '../screens/public/usage';
import { installPageServices } from '../boot/services';
import { AppRoutes } from './AppRoutes';

installPageServices();

/** The application root: the demo's frame in demo mode, the real one otherwise. */
export function App() {
  return isDemoMode() ? <DemoApp /> : <MainApp />;
}

export default App;

export function MainApp() {
  useAutoLock();
  const usage = useUsageState();
  if (usage.needsTerms) return <UsageTermsGate onAccept={usage.accept} />;
  return (
    <BrowserRouter>
      <AppRoutes />
      <UsagePrompt open={usage.promptDue} ordinal={usage.nextOrdinal} onAnswer={usage.answerPrompt} />
    </BrowserRouter>
  );
}

/** The same screens on invented data, under /demo, with the demo bar above them. */
export function DemoApp() {
  return (
    <BrowserRouter basename={DEMO_PATH}>
      <DemoBar />
      <AppRoutes />
    </BrowserRouter>
  );
}
