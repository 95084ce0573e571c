/** Who makes the program and how to reach them. */
export const AUTHOR_CONTACT = {
  name: 'Zespół Vexilor',
  profileUrl: 'https://vexilor.app/autor',
  email: 'kontakt@vexilor.app',
} as const;

export const PRIVACY_UPDATED_AT = '15 listopada 2026';

export const PUBLIC_NAV_ITEMS = [
  { to: '/prywatnosc', label: 'Prywatność', testId: 'public-nav-privacy' },
  { to: '/zrodla', label: 'Źródła danych', testId: 'public-nav-sources' },
  { to: '/pomoc', label: 'Pomoc', testId: 'public-nav-manual' },
] as const;

export interface ManualTopic {
  id: string;
  title: string;
  text: string;
}

/** The help topics; the backup topic's opening depends on where the data lives. */
export function manualTopics(nativeShell: boolean): ManualTopic[] {
  const where = nativeShell
    ? 'Dane są tylko w pliku w folderze aplikacji na tym urządzeniu'
    : 'Dane są tylko w tej przeglądarce';
  return [
    {
      id: 'accounts',
      title: 'Konta',
      text: 'Konto to miejsce, w którym trzymasz inwestycje: rachunek maklerski, IKE, IKZE, OKI albo zwykłe konto. Dodasz je w Ustawienia → Konta i portfele → Twoje Konta → „Dodaj konto”. Przy pierwszym uruchomieniu program zakłada konto „Ogólne”. Konta możesz grupować w sub-portfele (Ustawienia → Konta i portfele → Sub-portfele).',
    },
    {
      id: 'assets',
      title: 'Aktywa',
      text: 'Instrumenty dodajesz w zakładce Portfel przyciskiem „Dodaj aktywa”, wpłaty i wypłaty gotówki przyciskami „Wpłać” i „Wypłać”. Kolejne zakupy, sprzedaże i dywidendy wpisujesz w oknie edycji aktywa w zakładce Portfel.',
    },
    {
      id: 'cash',
      title: 'Gotówka w portfelach',
      text: 'Każde konto ma własną gotówkę. W sub-portfelu wpłaty i wypłaty należą do portfela konta, chyba że przy wpłacie wybrano inny portfel, a zakupy, sprzedaże i dywidendy należą do portfela kupionego papieru. Zakup do portfela A za pieniądze wpłacone na konto portfela B pokaże więc ujemną gotówkę w A i dodatnią w B — razem się bilansują. Aby tego uniknąć, wybierz portfel docelowy przy wpłacie. Gotówkę wszystkich kont widać w Portfel → Pozycje (kliknij kwotę gotówki); link „Operacje gotówkowe” pokazuje każdą wpłatę, wypłatę, zakup, sprzedaż i dywidendę z saldem konta po niej. Wpłaty i wypłaty poprawisz lub usuniesz właśnie tam (wpłata automatyczna zmienia się razem ze swoim zakupem).',
    },
    {
      id: 'sort-filter',
      title: 'Sortowanie i filtry pozycji',
      text: 'Pozycje sortujesz według wartości, zysku w złotych lub procentach, nazwy albo typu; pozycje bez ceny lub kursu są zawsze na końcu. „Filtry” pokazują typy aktywów z liczbą pozycji (można wybrać kilka) oraz, gdy któraś pozycja ma ostrzeżenie, filtr „⚠”. Przy aktywnym filtrze strona mówi, ile pozycji widać i ile są warte, a podsumowanie i gotówka zawsze obejmują całość. Wybór zapamiętuje urządzenie; nie trafia do kopii zapasowej.',
    },
    {
      id: 'structure',
      title: 'Struktura portfela',
      text: 'Portfel → Struktura (albo link „Zobacz strukturę portfela” na dashboardzie) dzieli majątek według wybranego wymiaru — dla całości lub jednego sub-portfela. „Typ aktywów” i „Waluta notowania” wynikają z instrumentów i obejmują gotówkę (waluta notowania odejmuje też długi). „Waluta ekspozycji”, „Klasa aktywów”, „Region”, „Typ rynku” i „Temat” to Twoje ustawienia: ustawisz je w oknie edycji pozycji (ołówek w Portfel → Pozycje) albo skopiują się z katalogu arkusza przy dodawaniu instrumentu.',
    },
    {
      id: 'prices',
      title: 'Ceny',
      text: 'Kursy walut pochodzą z NBP, obligacje skarbowe wycenia sam program, a pozostałe ceny pochodzą z Twoich źródeł dodanych w Ustawienia → Źródła cen → „Dodaj źródło”. Najprościej skopiować szablon arkusza i wkleić link do kopii.',
    },
    {
      id: 'benchmark',
      title: 'Benchmark',
      text: 'Aby porównać wyniki z benchmarkiem, program potrzebuje jego cen. W swojej kopii szablonu, w zakładce grup, wpisz „tak” w kolumnie Aktywna grupy BENCHMARKI (pięć wierszy: IWDA.AS, SSAC.AS, CSPX.AS, SPOL.L, ETFBW20TR.WA). Program zapisuje wtedy cenę wybranego benchmarku dzień po dniu — także gdy go nie masz — razem z cenami pozycji wycenianych z arkusza. Wcześniejsze ceny pochodzą z historii cen; gdy historia zaczyna się później niż wybrany okres, porównanie startuje od pierwszej dostępnej ceny.',
    },
    {
      id: 'price-history',
      title: 'Historia cen',
      text: 'Ceny z przeszłości (do zwrotów i benchmarku) przygotujesz w arkuszu „Kreatorze historii”, do którego prowadzi Ustawienia → Źródła cen → „Importuj historię z CSV”; instrukcja jest w samym kreatorze. Gotowy plik CSV importujesz tym samym przyciskiem.',
    },
    {
      id: 'rebalancing',
      title: 'Rebalansowanie',
      text: 'W zakładce Rebalansowanie ustawiasz cele strategii i zaznaczasz konta, na których można kupować każde z aktywów. Sesja rebalansowania podpowiada, co kupić za dopłatę: najpierw na OKI, potem na IKE/IKZE, na końcu na zwykłych kontach.',
    },
    {
      id: 'appearance',
      title: 'Wygląd',
      text: 'Ustawienia → Wygląd: motyw System (domyślny), Jasny albo Ciemny. Rzadko używane pozycje menu (Rebalansowanie, Dywidendy) i części wiersza portfela (plakietki klasyfikacji, ilość i cena, źródło ceny, zysk lub strata) można ukryć; domyślnie widać wszystko. Ostrzeżenia (nieaktualna cena, brak ceny lub kursu, ujemna ilość) zostają zawsze. Ukryta strona dalej otwiera się z linków. Wybór należy do urządzenia i nie trafia do kopii zapasowej.',
    },
    {
      id: 'backup',
      title: 'Kopia zapasowa',
      text: `${where}. Rób regularnie kopię zapasową w Ustawienia → Kopie i bezpieczeństwo → Gdzie są Twoje dane („Pobierz kopię zapasową” — plik JSON, opcjonalnie zaszyfrowany hasłem). Kopię przywrócisz w tym samym miejscu, wczytując plik JSON. Zaszyfrowaną kopię otworzysz też bez programu narzędziem do odszyfrowania (jeden plik HTML, działa offline), które pobierzesz poniżej albo w tym samym miejscu ustawień — trzymaj je obok kopii.`,
    },
  ];
}
