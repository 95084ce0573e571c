import { useEffect, useState } from 'react';
import { isNativeShell } from '../../../boot/environment';
import { getStoragePersistence } from '../../../lib/db/service';
import type { StoragePersistence } from '../../../lib/db/storage';
import { useProtectionStatus } from '../../protection/useProtectionStatus';
import { useBackupReminder } from '../backupReminder';

export const PERSISTENCE_TEXTS: Readonly<Record<StoragePersistence, string>> = {
  granted: 'Przeglądarka oznaczyła dane jako trwałe — nie usunie ich sama przy braku miejsca.',
  denied: 'Przeglądarka nie oznaczyła danych jako trwałe — przy braku miejsca może je usunąć.',
  unknown: 'Nie udało się sprawdzić, czy przeglądarka traktuje dane jako trwałe.',
};
export const NATIVE_PERSISTENCE_TEXT = 'Plik w folderze aplikacji jest trwały — system nie usunie go sam przy braku miejsca.';

const dateTime = new Intl.DateTimeFormat('pl-PL', { dateStyle: 'medium', timeStyle: 'short' });

/** Where the data lives on this device, whether it stays there, whether it is encrypted, and the last backup. */
export function StorageInfoSection() {
  const native = isNativeShell();
  const { enabled } = useProtectionStatus();
  const { lastBackupAt } = useBackupReminder();
  const [persistence, setPersistence] = useState<StoragePersistence | null>(null);

  useEffect(() => {
    let shown = true;
    Promise.resolve()
      .then(getStoragePersistence)
      .then(
      (answer) => shown && setPersistence(answer),
      () => shown && setPersistence('unknown'),
    );
    return () => {
      shown = false;
    };
  }, []);

  const persistenceText =
    persistence === null
      ? 'Sprawdzam trwałość danych…'
      : native && persistence === 'granted'
        ? NATIVE_PERSISTENCE_TEXT
        : PERSISTENCE_TEXTS[persistence];

  return (
    <ul data-testid="storage-info-section" className="mb-4 flex list-disc flex-col gap-1.5 pl-5 text-sm">
      <li>
        {native
          ? 'Dane są w pliku w folderze aplikacji na tym urządzeniu. Nie ma ich kopii na żadnym serwerze — odinstalowanie aplikacji (Android) albo usunięcie tego folderu usuwa je bezpowrotnie. Rób kopie zapasowe.'
          : 'Dane są tylko w tej przeglądarce na tym urządzeniu. Nie ma ich kopii na żadnym serwerze — wyczyszczenie danych strony w przeglądarce usuwa je bezpowrotnie.'}
      </li>
      <li data-testid="storage-persistence-status" data-persistence={persistence ?? 'pending'}>
        {persistenceText}
      </li>
      <li>{enabled ? 'Dane na tym urządzeniu są zaszyfrowane.' : 'Dane na tym urządzeniu nie są szyfrowane.'}</li>
      <li>
        Ostatnia kopia zapasowa:{' '}
        <span data-testid="storage-last-backup">{lastBackupAt === null ? 'nigdy' : dateTime.format(lastBackupAt)}</span>
      </li>
    </ul>
  );
}
