/**
 * Named moments of the start-up on the page's own clock (performance marks), so that a measurement can
 * tell the engine, the storage read, the opening and the first render apart. Cheap, and nothing reads
 * them inside the page.
 */
export type StartupMark =
  | 'engine-compiled'
  | 'tab-lock'
  | 'storage-read'
  | 'engine-ready'
  | 'database-opened'
  | 'database-migrated'
  | 'app-rendered'
  | 'first-screen';

export function markStartup(name: StartupMark): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  // Only the first of each: a second opening (after an unlock) keeps the first start-up's marks.
  if (performance.getEntriesByName(`vexilor:${name}`, 'mark').length > 0) return;
  performance.mark(`vexilor:${name}`);
}

/**
 * Settles once the frame being prepared is painted: the task queued from a frame's animation callback
 * runs after its paint. A hidden page paints no frames, so there it settles at once (or as the page
 * turns hidden).
 */
export function nextFramePainted(): Promise<void> {
  return new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame !== 'function' || typeof document === 'undefined') return resolve();
    if (document.visibilityState === 'hidden') return resolve();
    const hidden = () => {
      if (document.visibilityState === 'hidden') settle();
    };
    const settle = () => {
      document.removeEventListener('visibilitychange', hidden);
      resolve();
    };
    document.addEventListener('visibilitychange', hidden);
    requestAnimationFrame(() => setTimeout(settle, 0));
  });
}

// The first real screen of the page: handed to React, then painted. Computations that the screen
// shows with a placeholder meanwhile wait for its paint, so that the page appears before they run.
let firstScreen: { shown: Promise<void>; show: () => void } | null = null;
let firstScreenDone = false;

/** The first real screen is about to be rendered. */
export function expectFirstScreen(): void {
  if (firstScreen) return;
  let show = () => {};
  const shown = new Promise<void>((resolve) => {
    show = resolve;
  });
  firstScreen = { shown, show };
}

/**
 * Marks `first-screen` once what was just committed is on the glass. Called from the first real
 * screen's layout effect, so neither the loading text nor a render still under way counts.
 */
export function markFirstScreenPainted(): void {
  void nextFramePainted().then(() => {
    markStartup('first-screen');
    firstScreenDone = true;
    firstScreen?.show();
  });
}

/** Whether the first real screen is being rendered and is not yet on the glass. */
export function firstScreenPending(): boolean {
  return firstScreen !== null && !firstScreenDone;
}

/** Settles once the first real screen is painted; at once where the page expects none. */
export function firstScreenShown(): Promise<void> {
  return firstScreen?.shown ?? Promise.resolve();
}
