import { useEffect, useState, type ReactNode } from 'react';
import { BrowserRouter, Link, NavLink, Route, Routes, useLocation, useNavigationType } from 'react-router';
import { isNativeShell } from '../../boot/environment';
import { NBP_API_ORIGIN } from '../../config';
import { NETWORK_DESTINATIONS } from '../../lib/network/destinations';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { useFocusContentAfterMove, useTopOfScreenAfterMove } from '../../ui/focusPageContent';
import { downloadDecryptTool } from './downloadDecryptTool';
import { AUTHOR_CONTACT, PRIVACY_UPDATED_AT, PUBLIC_NAV_ITEMS, manualTopics } from './publicContent';

/** The information pages that open without a database, a tab lock or accepted terms. */
export function PublicApp() {
  return (
    <BrowserRouter>
      <PublicLayout>
        <Routes>
          <Route path="/prywatnosc" element={<PrivacyPage />} />
          <Route path="/zrodla" element={<SourcesPage />} />
          <Route path="/pomoc" element={<ManualPage />} />
        </Routes>
      </PublicLayout>
    </BrowserRouter>
  );
}
export default PublicApp;

export function PublicLayout({ children }: { children: ReactNode }) {
  const { pathname, hash } = useLocation();
  useTopOfScreenAfterMove(pathname, hash, useNavigationType() === 'POP');
  useFocusContentAfterMove(pathname);
  return (
    <div
      data-testid="public-root"
      className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-[max(1rem,env(safe-area-inset-left))] pt-[max(1.5rem,env(safe-area-inset-top))] pb-[max(1.5rem,env(safe-area-inset-bottom))]"
    >
      <header className="flex items-center justify-between gap-4">
        <span className="text-xl font-bold">Vexilor</span>
        <a href="/" data-testid="public-open-app" className="text-sm text-primary underline">
          Otwórz aplikację
        </a>
      </header>
      <nav aria-label="Strony informacyjne" className="flex flex-wrap gap-4 text-sm">
        {PUBLIC_NAV_ITEMS.map((item) => (
          <NavLink
            key={item.to}
            to={item.to}
            data-testid={item.testId}
            className={({ isActive }) => (isActive ? 'font-bold' : 'underline')}
          >
            {item.label}
          </NavLink>
        ))}
      </nav>
      <main tabIndex={-1} className="outline-none">
        {children}
      </main>
    </div>
  );
}

function Section({ title, children, testId, id }: { title: string; children: ReactNode; testId?: string; id?: string }) {
  return (
    <section id={id} tabIndex={id ? -1 : undefined} data-testid={testId} className="flex scroll-mt-4 flex-col gap-2 outline-none">
      {/* One level below the card's title: the sections are parts of the page. */}
      <h4 className="text-lg font-semibold">{title}</h4>
      {children}
    </section>
  );
}

const mailLink = <a href={`mailto:${AUTHOR_CONTACT.email}`} className="text-primary underline">{AUTHOR_CONTACT.email}</a>;

export function PrivacyPage() {
  const native = isNativeShell();
  return (
    <BaseCard title="Polityka prywatności" data-testid="privacy-page">
      <div className="flex flex-col gap-6 text-sm leading-relaxed">
        <Section title="Kto stoi za Vexilorem">
          <p>
            {AUTHOR_CONTACT.name} ·{' '}
            <a href={AUTHOR_CONTACT.profileUrl} target="_blank" rel="noopener noreferrer" className="text-primary underline">
              profil autora
            </a>
          </p>
          <p>Kontakt: {mailLink}</p>
        </Section>
        <Section title="Co zostaje na urządzeniu">
          <p>
            Wszystkie Twoje dane finansowe — konta, aktywa, transakcje, ceny, ustawienia — są zapisane tylko{' '}
            {native ? 'w pliku w folderze aplikacji' : 'w tej przeglądarce'}, na tym urządzeniu. Vexilor nie ma serwera z
            Twoimi danymi, nie wymaga konta i nie używa ciasteczek. Żadne kwoty ani identyfikator użytkownika nie opuszczają
            urządzenia.
          </p>
        </Section>
        <Section title="Dokąd łączy się aplikacja">
          <ul data-testid="privacy-destinations" className="flex flex-col gap-3">
            {NETWORK_DESTINATIONS.map((destination) => (
              <li
                key={destination.id}
                data-testid={`privacy-destination-${destination.id}`}
                className="flex flex-col gap-1 rounded-md border p-3"
              >
                <strong>{destination.recipient}</strong>
                {destination.hosts.length > 0 && (
                  <span className="font-mono text-xs text-muted-foreground">{destination.hosts.join(', ')}</span>
                )}
                <span>
                  <span className="font-medium">Co jest wysyłane:</span> {destination.sends}
                </span>
                <span>
                  <span className="font-medium">Kiedy:</span> {destination.when}
                </span>
              </li>
            ))}
          </ul>
        </Section>
        <Section title="Adres IP" testId="privacy-ip">
          <p>
            Jak przy każdym połączeniu, serwer odbiorcy przez chwilę widzi adres IP urządzenia. Dostawca hostingu serwera
            Vexilora i Google (formularz opinii) widzą go jako dostawcy usług. Widzą go też Twoje własne źródło cen i NBP,
            gdy kursy są pobierane bezpośrednio z NBP (domyślnie). Przy kursach pobieranych przez serwer Vexilora NBP go nie
            widzi, a dostawca hostingu widzi go razem z zapytaniem o kurs. Vexilor nie zapisuje adresów IP i nie łączy ich
            z wysyłanymi danymi.
          </p>
        </Section>
        <Section title="Opinie">
          <p>
            Opinia wysłana do autora zawiera dokładnie ten tekst, który napiszesz — nie wpisuj w niej danych, których nie
            chcesz przekazać. Możesz poprosić o jej usunięcie, pisząc na {mailLink}.
          </p>
        </Section>
        <Section title="Jak to sprawdzić">
          <p>
            Każde zapytanie wysłane przez aplikację zobaczysz w Ustawienia → Konserwacja → Log zapytań: adres, odbiorcę i
            cel.
          </p>
          <p data-testid="privacy-csp">
            Listy adresów pilnuje sama przeglądarka: serwer aplikacji wysyła nagłówek Content-Security-Policy, który
            pozwala łączyć się tylko z adresami wymienionymi powyżej. Sprawdzisz to w narzędziach deweloperskich
            przeglądarki (F12): w zakładce Sieć (Network) otwórz pierwsze zapytanie, a w nagłówkach odpowiedzi znajdziesz
            listę connect-src.
          </p>
        </Section>
        <p className="text-muted-foreground">Ostatnia aktualizacja: {PRIVACY_UPDATED_AT}.</p>
      </div>
    </BaseCard>
  );
}

export function SourcesPage() {
  const nbpHost = new URL(NBP_API_ORIGIN).host;
  return (
    <BaseCard title="Źródła danych" data-testid="sources-page">
      <div className="flex flex-col gap-6 text-sm leading-relaxed">
        <Section title="Kursy walut — NBP">
          <p>
            Średnie kursy z tabeli A Narodowego Banku Polskiego ({nbpHost}) — służą do przeliczania wartości i transakcji w
            walutach obcych na złote.
          </p>
          <p data-testid="sources-nbp-routes">
            Domyślnie aplikacja pobiera kursy bezpośrednio z NBP. Możesz też wybrać pobieranie przez serwer Vexilora —
            wtedy NBP nie widzi Twojego adresu IP. Zmienisz to w Ustawienia → Źródła cen → Kursy walut (NBP).
          </p>
        </Section>
        <Section title="Obligacje skarbowe — Ministerstwo Finansów i GUS">
          <p>
            Oprocentowanie obligacji EDO, COI, TOS, ROS i ROD (Ministerstwo Finansów) oraz wskaźnik inflacji CPI (GUS) są
            zapisane w samej aplikacji — Vexilor nie pobiera ich z internetu. Codziennie automatycznie sprawdzamy, czy
            pojawiły się nowe wartości, i dołączamy je do aplikacji.
          </p>
        </Section>
        <Section title="Ceny instrumentów — Twoje własne źródło">
          <p>
            Ceny akcji, ETF-ów i innych instrumentów pochodzą ze źródła, które sam wskazujesz w Ustawienia → Źródła cen —
            zwykle Twojej kopii szablonu arkusza Google, w której ceny liczy funkcja GOOGLEFINANCE. Vexilor czyta ten arkusz
            tylko dla Ciebie, bezpośrednio z Twojej przeglądarki.
          </p>
        </Section>
        <p>
          Co dokładnie jest wysyłane przy pobieraniu danych — zobacz{' '}
          <Link to="/prywatnosc" data-testid="sources-privacy-link" className="text-primary underline">
            Politykę prywatności
          </Link>
          .
        </p>
      </div>
    </BaseCard>
  );
}

/**
 * Brings the topic an address names ("/pomoc#benchmark") into view. The browser looks for the anchor
 * when the page loads, before the topics exist, so the page scrolls to it itself once they are drawn.
 */
function useScrollToAnchor() {
  const { hash } = useLocation();
  useEffect(() => {
    const topic = hash.length > 1 ? document.getElementById(hash.slice(1)) : null;
    if (!topic) return;
    topic.scrollIntoView();
    // As a browser does for an anchor it finds itself: the keyboard goes on from the topic, not from the
    // top of the page, unless something was focused on purpose.
    const active = document.activeElement;
    if (active === null || active === document.body || active.tagName === 'MAIN') topic.focus({ preventScroll: true });
  }, [hash]);
}

export function ManualPage() {
  useScrollToAnchor();
  const [saveFailed, setSaveFailed] = useState(false);
  const download = async () => {
    setSaveFailed(false);
    setSaveFailed(!(await downloadDecryptTool()));
  };
  return (
    <BaseCard title="Pomoc" data-testid="manual-page">
      <div className="flex flex-col gap-6 text-sm leading-relaxed">
        {manualTopics(isNativeShell()).map((topic) => (
          <Section key={topic.id} id={topic.id} testId={`manual-section-${topic.id}`} title={topic.title}>
            <p>{topic.text}</p>
            {topic.id === 'backup' && (
              <div className="flex flex-col gap-2">
                <div>
                  <Button variant="outline" data-testid="manual-download-decrypt-tool" onClick={() => void download()}>
                    Pobierz narzędzie do odszyfrowania
                  </Button>
                </div>
                {saveFailed && (
                  <p role="alert" data-testid="file-save-error" className="text-destructive">
                    Nie udało się zapisać pliku. Spróbuj ponownie.
                  </p>
                )}
              </div>
            )}
          </Section>
        ))}
      </div>
    </BaseCard>
  );
}
