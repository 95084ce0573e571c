import { Network, Stethoscope, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router';
import { isDemoMode } from '../../../boot/environment';
import { clearAllData, dbEvents } from '../../../lib/db/service';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../../ui/kit/AlertDialog';
import { Button } from '../../../ui/kit/Button';
import { useProtectionStatus } from '../../protection/useProtectionStatus';
import { DemoLockedNote } from '../SettingsCard';

const CLEARING = 'Czyszczenie…';

/** Clearing the whole database, and the ways to the request log and the diagnostics page. */
export function MaintenanceSection() {
  const demo = isDemoMode();
  const { enabled: protectedData } = useProtectionStatus();
  const [open, setOpen] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const clear = async () => {
    setClearing(true);
    setError(null);
    try {
      await clearAllData();
      dbEvents.dispatchEvent(new Event('db-updated'));
    } catch (e) {
      // A failure must not look like success: the data is still there, so say so.
      setError(e instanceof Error && e.message ? e.message : 'Nie udało się wyczyścić danych');
    } finally {
      setClearing(false);
      setOpen(false);
    }
  };

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">Zarządzanie Danymi</h4>
        <p className="text-sm text-muted-foreground">
          Trwałe usunięcie wszystkich danych z lokalnej bazy SQLite — kont, aktywów, transakcji i sub-portfeli. Operacji
          nie można cofnąć.
        </p>
        {demo ? (
          <DemoLockedNote />
        ) : (
          <div>
            <Button variant="destructive" size="sm" disabled={clearing} onClick={() => setOpen(true)}>
              <Trash2 aria-hidden="true" />
              {clearing ? CLEARING : 'Wyczyść całą bazę danych'}
            </Button>
          </div>
        )}
        {error && (
          <p role="alert" className="text-sm text-destructive" data-testid="clear-data-error">
            {error}
          </p>
        )}
      </div>
      <div className="flex flex-col gap-2 border-t pt-6">
        <h4 className="flex items-center gap-2 text-sm font-semibold">
          <Network aria-hidden="true" className="size-4" />
          Logi Sieciowe
        </h4>
        <p className="text-sm text-muted-foreground">
          Każde zapytanie o notowania i kursy walut (NBP — bezpośrednio lub przez serwer Vexilora, zależnie od wyboru w
          Źródłach cen; Twoje źródła cen — bezpośrednio) jest zapisywane lokalnie na 30 dni. Pobieranie plików samej
          aplikacji z jej serwera nie jest rejestrowane.
        </p>
        <Link to="/settings/network-log" className="text-sm text-primary underline">
          Pokaż log zapytań
        </Link>
      </div>
      <div className="flex flex-col gap-2 border-t pt-6">
        <h4 className="flex items-center gap-2 text-sm font-semibold">
          <Stethoscope aria-hidden="true" className="size-4" />
          Diagnostyka
        </h4>
        <p className="text-sm text-muted-foreground">
          Techniczne informacje o bazie danych i wersji aplikacji (po angielsku) — przydatne przy zgłaszaniu błędu.
        </p>
        <Link to="/debug" className="text-sm text-primary underline">
          Pokaż diagnostykę
        </Link>
      </div>

      <AlertDialog open={open} onOpenChange={(next) => !clearing && setOpen(next)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Wyczyścić całą bazę danych?</AlertDialogTitle>
            <AlertDialogDescription>
              Ta operacja trwale usunie <strong>wszystkie</strong> dane: konta, aktywa, transakcje, sub-portfele i cache
              rynkowy. Baza zostanie zresetowana do stanu początkowego.
              {protectedData && ' Wyczyszczenie danych wyłączy też ochronę hasłem.'} <strong>Tej operacji nie można cofnąć.</strong>
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={clearing}>Anuluj</AlertDialogCancel>
            <Button variant="destructive" disabled={clearing} onClick={() => void clear()}>
              {clearing ? CLEARING : 'Tak, wyczyść wszystko'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
