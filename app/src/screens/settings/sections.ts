export interface SettingsSection {
  slug: string;
  title: string;
  description: string;
}

/** The sections of the settings area, in the order of the index page and of the routes. */
export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { slug: 'konta', title: 'Konta i portfele', description: 'Twoje konta i sub-portfele' },
  { slug: 'ceny', title: 'Źródła cen', description: 'Skąd Vexilor bierze ceny instrumentów' },
  { slug: 'dane', title: 'Kopie i bezpieczeństwo', description: 'Hasło, miejsce przechowywania, kopia zapasowa i import' },
  { slug: 'wyglad', title: 'Wygląd', description: 'Motyw, co widać w menu i w Portfelu' },
  { slug: 'konserwacja', title: 'Konserwacja', description: 'Czyszczenie bazy, log zapytań, diagnostyka' },
  { slug: 'o-vexiloru', title: 'O Vexilorze', description: 'Pomoc, źródła danych, prywatność, opinia, wersja' },
];
