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
  | 'integrity-checked'
  | 'app-rendered';

function canMark(name: StartupMark): boolean {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return false;
  // Only the first of each: a second opening (after an unlock) keeps the first start-up's marks.
  return performance.getEntriesByName(`vexilor:${name}`, 'mark').length === 0;
}

export function markStartup(name: StartupMark): void {
  if (canMark(name)) performance.mark(`vexilor:${name}`);
}

/** A moment another thread reached, given on the wall clock (its time origin plus its `now`). */
export function markStartupAt(name: StartupMark, wallClock: number): void {
  if (!canMark(name)) return;
  const startTime = Math.max(0, wallClock - performance.timeOrigin);
  performance.mark(`vexilor:${name}`, { startTime });
}
