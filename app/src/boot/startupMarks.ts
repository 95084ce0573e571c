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
  | 'app-rendered';

export function markStartup(name: StartupMark): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  // Only the first of each: a second opening (after an unlock) keeps the first start-up's marks.
  if (performance.getEntriesByName(`vexilor:${name}`, 'mark').length > 0) return;
  performance.mark(`vexilor:${name}`);
}
