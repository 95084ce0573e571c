import { ShieldCheck } from 'lucide-react';
import { type MouseEvent, useRef, useState } from 'react';
import { isNativeShell } from '../../../boot/environment';
import { CORE_VOCABULARY } from '../../../core/vocabulary';
import { AUTO_LOCK_MINUTES_OPTIONS, getAutoLockMinutes, setAutoLockMinutes } from '../../../lib/settings/settings';
import { Button } from '../../../ui/kit/Button';
import { Label } from '../../../ui/kit/Label';
import { Select } from '../../../ui/kit/Select';
import {
  ChangePasswordDialog,
  DisableProtectionDialog,
  EnableProtectionDialog,
} from '../../protection/ProtectionDialogs';
import { useProtectionStatus } from '../../protection/useProtectionStatus';

export const AUTO_LOCK_LABELS: Readonly<Record<number, string>> = {
  1: '1 minuta',
  5: '5 minut',
  15: '15 minut',
  30: '30 minut',
  60: '1 godzina',
};

export type ProtectionDisplayState = 'unavailable' | 'on' | 'off';
type OpenDialog = 'enable' | 'disable' | 'change' | null;

/** The stored choice; the default while the database cannot be read (the card never fails on it). */
function readAutoLockMinutes(): number {
  try {
    return getAutoLockMinutes();
  } catch {
    return CORE_VOCABULARY.settings.defaultAutoLockMinutes;
  }
}

const labelOf = (minutes: number) => AUTO_LOCK_LABELS[minutes] ?? `${minutes} min`;

/** How the data is protected today, and the switches of password protection. */
export function SecuritySection() {
  const { enabled, available } = useProtectionStatus();
  const state: ProtectionDisplayState = !available ? 'unavailable' : enabled ? 'on' : 'off';
  const native = isNativeShell();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  // As read when the card is first shown; a choice made here shows at once.
  const [minutes, setMinutes] = useState(readAutoLockMinutes);
  const openerRef = useRef<HTMLElement | null>(null);
  const controlsRef = useRef<HTMLDivElement>(null);
  const openDialog = (name: Exclude<OpenDialog, null>, event: MouseEvent<HTMLElement>) => {
    openerRef.current = event.currentTarget;
    setDialog(name);
  };
  // Switching protection on or off replaces the button that opened the dialog: the focus goes to
  // the first control that now stands in its place rather than falling to the page.
  const focusControls = (event: Event) => {
    if (openerRef.current?.isConnected) return;
    const first = controlsRef.current?.querySelector<HTMLElement>('select, button');
    if (!first) return;
    event.preventDefault();
    first.focus();
  };
  const dialogProps = (name: Exclude<OpenDialog, null>) => ({
    open: dialog === name,
    onOpenChange: (open: boolean) => setDialog(open ? name : null),
  });

  return (
    <div data-testid="security-section" data-protection={state} className="flex flex-col gap-4 text-sm">
      <div>
        <p className="mb-2 text-muted-foreground">Tak dziś chronione są Twoje dane:</p>
        <ul className="flex list-disc flex-col gap-1.5 pl-5">
          <li>
            {native
              ? 'Dane są zapisane wyłącznie w pliku w folderze aplikacji na tym urządzeniu.'
              : 'Dane są zapisane wyłącznie w tej przeglądarce na tym urządzeniu.'}{' '}
            Vexilor nie ma kont użytkowników i nie wysyła Twojego portfela na żaden serwer.
          </li>
          {state === 'on' ? (
            <li>
              Dane na tym urządzeniu <strong>są zaszyfrowane (AES-256-GCM)</strong>. Bez hasła głównego lub klucza
              odzyskiwania nie da się ich odczytać. Vexilor blokuje się automatycznie po zadanym czasie bezczynności
              (obecnie jest to {labelOf(minutes)}
              ). Możesz też zablokować go od razu przyciskiem „Zablokuj” w nagłówku.
            </li>
          ) : (
            <li>
              Dane <strong>nie są szyfrowane</strong>. Każdy, kto ma dostęp do tego urządzenia i
              {native ? ' konta użytkownika' : ' profilu przeglądarki'}, może je odczytać.
            </li>
          )}
          <li>
            Do internetu trafiają tylko zapytania o notowania i kursy walut (wyszukiwane nazwy i symbole, waluty, daty) —
            do NBP bezpośrednio lub przez serwer Vexilora (wybór w Źródłach cen), do Twoich źródeł cen bezpośrednio. Nigdy
            salda, ilości ani transakcje.
          </li>
          <li>
            {native
              ? 'Usunięcie folderu aplikacji albo odinstalowanie aplikacji (Android) usuwa portfel.'
              : 'Wyczyszczenie danych przeglądarki usuwa portfel. W trybie prywatnym lub gdy przeglądarka nie udostępnia trwałej pamięci, dane mogą w ogóle nie zostać zapisane i znikną po zamknięciu karty.'}{' '}
            {state === 'on'
              ? 'Regularnie eksportuj kopię zapasową JSON — przy eksporcie możesz zaszyfrować ją hasłem głównym.'
              : 'Regularnie eksportuj kopię zapasową JSON — nie jest szyfrowana, więc przechowuj ją w bezpiecznym miejscu.'}
            {state === 'off' && ' Kopię chronioną hasłem wyeksportujesz po włączeniu ochrony.'}
          </li>
          {state === 'unavailable' && <li>Ochrona hasłem jest niedostępna: ta przeglądarka nie zapisuje danych trwale.</li>}
        </ul>
      </div>
      <div>
        <p className="mb-1 text-muted-foreground">Planowane (jeszcze niedostępne):</p>
        <ul className="list-disc pl-5">
          <li>synchronizacja przez Twoją własną chmurę</li>
        </ul>
      </div>
      {state === 'off' && (
        <div ref={controlsRef}>
          <Button type="button" data-testid="enable-protection-btn" onClick={(e) => openDialog('enable', e)}>
            <ShieldCheck aria-hidden />
            Włącz ochronę hasłem
          </Button>
        </div>
      )}
      {state === 'on' && (
        <div ref={controlsRef} className="flex flex-col gap-3">
          <AutoLockSelect minutes={minutes} onShow={setMinutes} />
          <div className="flex flex-wrap gap-2">
            <Button type="button" variant="outline" onClick={(e) => openDialog('change', e)}>
              Zmień hasło
            </Button>
            <Button type="button" variant="outline" onClick={(e) => openDialog('disable', e)}>
              Wyłącz ochronę
            </Button>
          </div>
        </div>
      )}
      <EnableProtectionDialog {...dialogProps('enable')} onCloseAutoFocus={focusControls} />
      <ChangePasswordDialog {...dialogProps('change')} onCloseAutoFocus={focusControls} />
      <DisableProtectionDialog {...dialogProps('disable')} onCloseAutoFocus={focusControls} />
    </div>
  );
}

/** Shows a choice at once and stores it; when storing fails it shows the stored value again. */
function AutoLockSelect({ minutes, onShow }: { minutes: number; onShow(minutes: number): void }) {
  const choose = async (next: number) => {
    onShow(next);
    try {
      await setAutoLockMinutes(next);
    } catch {
      onShow(readAutoLockMinutes());
    }
  };
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor="auto-lock-select">Blokuj po bezczynności</Label>
      <Select
        id="auto-lock-select"
        data-testid="auto-lock-select"
        className="max-w-xs"
        value={String(minutes)}
        onChange={(e) => void choose(Number(e.target.value))}
      >
        {AUTO_LOCK_MINUTES_OPTIONS.map((option) => (
          <option key={option} value={option}>
            {labelOf(option)}
          </option>
        ))}
      </Select>
    </div>
  );
}
