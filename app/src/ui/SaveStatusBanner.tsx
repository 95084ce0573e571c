import { Link } from 'react-router';
import { isNativeShell } from '../boot/environment';
import { retrySaveNow } from '../lib/db';
import { Button } from './kit/Button';
import { useFocusContentWhenGone } from './focusPageContent';
import { useSaveStatus } from './useSaveStatus';

/** A strip under the navigation while changes are not being stored. */
export function SaveStatusBanner() {
  const status = useSaveStatus();
  // A retry that succeeds takes the banner, and the button that had the focus, off the page.
  const retryClicked = useFocusContentWhenGone(status === 'ok', retrySaveNow);
  if (status === 'ok') return null;
  const where = isNativeShell() ? 'w pliku na tym urządzeniu' : 'w przeglądarce';
  return (
    <div role="alert" data-testid="save-status-banner" className="w-full bg-destructive text-primary-foreground">
      <div className="mx-auto flex max-w-6xl flex-wrap items-center justify-between gap-x-4 gap-y-2 px-4 py-2.5 text-sm sm:px-6 lg:px-8">
        {status === 'failed' ? (
          <>
            <p>
              {`Ostatnie zmiany nie zostały zapisane ${where}. Ponawiam próbę — zrób eksport kopii, jeśli to się powtarza.`}
            </p>
            <Button
              variant="secondary"
              size="sm"
              onClick={retryClicked}
            >
              Spróbuj zapisać teraz
            </Button>
          </>
        ) : (
          <p>
            Ta przeglądarka nie pozwala zapisywać danych — wszystko zniknie po zamknięciu karty. Zrób eksport kopii w{' '}
            <Link to="/settings" className="font-medium underline underline-offset-4">
              Ustawieniach
            </Link>
            .
          </p>
        )}
      </div>
    </div>
  );
}
