import { Navigate, Route, Routes } from 'react-router';
import { CashLedgerPage } from '../screens/cash/CashLedgerPage';
import { DashboardPage } from '../screens/dashboard/DashboardPage';
import { CASH_LEDGER_PATH } from '../screens/dashboard/routes';
import { DividendsPage } from '../screens/dividends/DividendsPage';
import { NotFoundPage } from '../screens/notFound/NotFoundPage';
import { PortfolioPage } from '../screens/portfolio/PortfolioPage';
import { RebalancingPage } from '../screens/rebalancing/RebalancingPage';
import { DebugPage } from '../screens/settings/DebugPage';
import { SETTINGS_SECTIONS } from '../screens/settings/sections';
import { SettingsIndexPage } from '../screens/settings/SettingsIndexPage';
import { SettingsSectionPage } from '../screens/settings/SettingsSectionPage';
import { PortfolioStructureView } from '../screens/structure/PortfolioStructureView';
import { NetworkLogPage } from '../screens/sources/NetworkLogPage';
import { PriceStatusPage } from '../screens/sources/PriceStatusPage';
import { AppLayout } from './AppLayout';

/**
 * Every path of the application. The most specific path wins, so an explicit settings page always
 * beats the fallback that sends any other path under /settings/ back to the list, in place of the
 * mistyped entry (a saved link to a section that no longer exists among them). A path outside /settings
 * that matches nothing says so and offers the way to the dashboard.
 */
export function AppRoutes() {
  return (
    <AppLayout>
      <Routes>
        <Route path="/" element={<DashboardPage />} />
        <Route path="/portfolio" element={<PortfolioPage />} />
        <Route path="/portfolio/struktura" element={<PortfolioStructureView />} />
        <Route path={CASH_LEDGER_PATH} element={<CashLedgerPage />} />
        <Route path="/rebalancing" element={<RebalancingPage />} />
        <Route path="/dividends" element={<DividendsPage />} />
        <Route path="/debug" element={<DebugPage />} />
        <Route path="/settings" element={<SettingsIndexPage />} />
        {SETTINGS_SECTIONS.map(({ slug }) => (
          <Route key={slug} path={`/settings/${slug}`} element={<SettingsSectionPage slug={slug} />} />
        ))}
        <Route path="/settings/network-log" element={<NetworkLogPage />} />
        <Route path="/settings/ceny/stan" element={<PriceStatusPage />} />
        <Route path="/settings/*" element={<Navigate to="/settings" replace />} />
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </AppLayout>
  );
}
