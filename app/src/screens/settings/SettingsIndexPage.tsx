import { ChevronRight } from 'lucide-react';
import { Link } from 'react-router';
import { ScreenPlaceholder } from '../ScreenPlaceholder';
import { useBackupReminder } from './backupReminder';
import { SETTINGS_SECTIONS } from './sections';

/** The list of settings sections, each card a link to its page. */
export function SettingsIndexPage() {
  const { hasUnbackedChanges } = useBackupReminder();
  return (
    <ScreenPlaceholder
      testId="screen-settings"
      title="Ustawienia"
      description="Zarządzaj kontami i konfiguracją aplikacji"
    >
      <ul className="flex flex-col gap-3">
        {SETTINGS_SECTIONS.map((section) => (
          <li key={section.slug}>
            <Link
              to={`/settings/${section.slug}`}
              className="flex items-center gap-4 rounded-lg border bg-card p-4 text-card-foreground shadow-sm transition-colors hover:bg-muted/50 sm:p-5"
            >
              <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="flex items-center gap-2 font-semibold">
                  {section.title}
                  {section.slug === 'dane' && hasUnbackedChanges && (
                    <span data-testid="settings-backup-dot" className="size-2 shrink-0 rounded-full bg-primary">
                      <span className="sr-only">(są zmiany od ostatniej kopii zapasowej)</span>
                    </span>
                  )}
                </span>
                <span className="text-sm text-muted-foreground">{section.description}</span>
              </span>
              <ChevronRight aria-hidden="true" className="size-5 shrink-0 text-muted-foreground" />
            </Link>
          </li>
        ))}
      </ul>
    </ScreenPlaceholder>
  );
}
