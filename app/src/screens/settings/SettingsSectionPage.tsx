import { isDemoMode } from '../../boot/environment';
import { BackLink } from './BackLink';
import { renderSettingsSection } from './renderSettingsSection';
import { SETTINGS_SECTIONS } from './sections';

/** One settings section: the way back to the list, its title and its cards. */
export function SettingsSectionPage({ slug }: { slug: string }) {
  const section = SETTINGS_SECTIONS.find((s) => s.slug === slug);
  return (
    <section data-testid={`screen-settings-${slug}`} className="flex flex-col gap-6">
      <BackLink to="/settings" label="Ustawienia" hint="wróć do listy ustawień" />
      <h2 className="text-2xl font-bold tracking-tight">{section?.title ?? ''}</h2>
      <div className="flex flex-col gap-4">{renderSettingsSection(slug, isDemoMode())}</div>
    </section>
  );
}
