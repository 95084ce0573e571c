/** Facts about the page that hold for its whole life. */

declare global {
  var __VEXILOR_NATIVE__: boolean | undefined;
  var dbReady: boolean | undefined;
}

/** True inside the desktop shell, which sets its flag on the page before any script runs. */
export function isNativeShell(): boolean {
  return globalThis.__VEXILOR_NATIVE__ === true;
}

let demoMode = false;

/** Demo mode: set once by the demo start-up; nothing is stored, nothing leaves the device. */
export function isDemoMode(): boolean {
  return demoMode;
}

export function enterDemoMode(): void {
  demoMode = true;
}

export const DB_CRITICAL_ERROR_TEXT =
  'Błąd bazy danych. Zapisane dane nie zostały zmienione — zamknij inne karty Vexilora i odśwież stronę.';
export const DB_CRITICAL_ERROR_HTML = `<div id="db-critical-error">${DB_CRITICAL_ERROR_TEXT}</div>`;
export const DEMO_CRITICAL_ERROR_HTML = '<div id="db-critical-error">Nie udało się uruchomić demo — odśwież stronę.</div>';

/** Replaces the whole page with a fixed error text; the stored data is not touched. */
export function showCriticalError(html: string = DB_CRITICAL_ERROR_HTML): void {
  document.body.innerHTML = html;
}
