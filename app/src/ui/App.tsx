import { useEffect, useRef } from 'react';
import { BrowserRouter } from 'react-router';
import { isDemoMode } from '../boot/environment';
import { DEMO_PATH } from '../boot/paths';
import { DemoBar } from '../screens/demo/DemoBar';
import { useAutoLock } from '../screens/protection/useAutoLock';
import { UsagePrompt, UsageTermsGate, useUsageState } from '../screens/public/usage';
import { installPageServices } from '../boot/services';
import { AppRoutes } from './AppRoutes';
import { focusPageContent } from './focusPageContent';

installPageServices();

/** The application root: the demo's frame in demo mode, the real one otherwise. */
export function App() {
  return isDemoMode() ? <DemoApp /> : <MainApp />;
}

export default App;

export function MainApp() {
  useAutoLock();
  const usage = useUsageState();
  // "Zgadzam się" goes with the gate it closes: the focus goes on to the application's content
  // instead of falling to the page's body.
  const gated = useRef(usage.needsTerms);
  useEffect(() => {
    const opened = gated.current && !usage.needsTerms;
    gated.current = usage.needsTerms;
    if (opened && (!document.activeElement || document.activeElement === document.body)) focusPageContent();
  }, [usage.needsTerms]);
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
