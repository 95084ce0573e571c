import { APP_VERSION } from '../appVersion';

const ABOUT_LINKS = [
  { href: '/pomoc', label: 'Pomoc' },
  { href: '/zrodla', label: 'Źródła danych' },
  { href: '/prywatnosc', label: 'Polityka prywatności' },
] as const;

/**
 * Links to the public pages and the version. They open outside the settings frame: a new window in a
 * browser; inside the desktop shell the link handler turns them into a navigation of the main window.
 */
export function AboutCard() {
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap gap-x-4 gap-y-2">
        {ABOUT_LINKS.map((link) => (
          <a
            key={link.href}
            href={link.href}
            target="_blank"
            rel="noopener noreferrer"
            className="text-primary underline"
          >
            {link.label}
          </a>
        ))}
      </div>
      <p className="text-sm text-muted-foreground">Wersja v{APP_VERSION}</p>
    </div>
  );
}
