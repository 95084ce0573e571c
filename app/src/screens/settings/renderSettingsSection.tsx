import type { ReactNode } from 'react';
import { AboutCard } from './about/AboutCard';
import { FeedbackForm } from './about/FeedbackForm';
import { FxSourceSection } from './ceny/FxSourceSection';
import { PriceSourcesSection } from './ceny/PriceSourcesSection';
import { DataPortabilitySection } from './dane/DataPortabilitySection';
import { SecuritySection } from './dane/SecuritySection';
import { StorageInfoSection } from './dane/StorageInfoSection';
import { AccountsSection } from './konta/AccountsSection';
import { SubPortfoliosSection } from './konta/SubPortfoliosSection';
import { MaintenanceSection } from './konserwacja/MaintenanceSection';
import { DemoLockedNote, SettingsCard } from './SettingsCard';
import { AppearanceSection } from './wyglad/AppearanceSection';

/** The cards of one settings section, in order; demo mode withholds the actions that would change stored data. */
export function renderSettingsSection(slug: string, demo: boolean): ReactNode {
  switch (slug) {
    case 'konta':
      return (
        <>
          <SettingsCard title="Twoje Konta">
            <AccountsSection />
          </SettingsCard>
          <SettingsCard title="Sub-portfele">
            <SubPortfoliosSection />
          </SettingsCard>
        </>
      );
    case 'ceny':
      return (
        <>
          <SettingsCard>
            <PriceSourcesSection />
          </SettingsCard>
          <SettingsCard>
            <FxSourceSection />
          </SettingsCard>
        </>
      );
    case 'dane':
      return (
        <>
          <SettingsCard title="Bezpieczeństwo" tight>
            {demo ? <DemoLockedNote /> : <SecuritySection />}
          </SettingsCard>
          <SettingsCard title="Gdzie są Twoje dane">
            <StorageInfoSection />
            {demo ? <DemoLockedNote /> : <DataPortabilitySection />}
          </SettingsCard>
        </>
      );
    case 'wyglad':
      return (
        <SettingsCard>
          <AppearanceSection />
        </SettingsCard>
      );
    case 'konserwacja':
      return (
        <SettingsCard>
          <MaintenanceSection />
        </SettingsCard>
      );
    case 'o-vexiloru':
      return (
        <>
          <SettingsCard>
            <AboutCard />
          </SettingsCard>
          <SettingsCard title="Opinia">{demo ? <DemoLockedNote /> : <FeedbackForm />}</SettingsCard>
        </>
      );
    default:
      return null;
  }
}
