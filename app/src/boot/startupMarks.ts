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
 * Marks `first-screen` once what was just committed is on the glass: the frame after the commit is
 * painted before the task queued from its animation callback runs. Called from the first real screen's
 * layout effect, so neither the loading text nor a render still under way counts.
 */
export function markFirstScreenPainted(): void {
  if (typeof requestAnimationFrame !== 'function') return;
  requestAnimationFrame(() => setTimeout(() => markStartup('first-screen'), 0));
}
