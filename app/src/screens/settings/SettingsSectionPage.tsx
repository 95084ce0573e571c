import { ScreenPlaceholder } from '../ScreenPlaceholder';
import { BackLink } from './BackLink';
import { SETTINGS_SECTIONS } from './sections';

/** One settings section: the way back to the list, its title and its cards. */
export function SettingsSectionPage({ slug }: { slug: string }) {
  const section = SETTINGS_SECTIONS.find((s) => s.slug === slug);
  return (
    <ScreenPlaceholder
      testId={`screen-settings-${slug}`}
      title={section?.title ?? ''}
      description={section?.description}
      back={<BackLink to="/settings" label="Ustawienia" accessibleLabel="Wróć do listy ustawień" />}
    />
  );
}
