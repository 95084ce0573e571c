import { expect, it, vi } from 'vitest';
import { MemoryStorage, freshModules } from '../../../tests/helpers';
import { SHEETS_HOST } from '../../config';

// A warm-up call the engine refuses compiles next to nothing, and its failure is dropped where it runs:
// the list must stay in step with the operations' arguments, on a new database as on a full one.
it('makes only calls the engine answers, on a new database and on the demo portfolio', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const { client } = await freshModules(new MemoryStorage());
  const core = await client.loadCore();
  const { dashboardCalls } = await import('./warmUp');
  const now = Date.UTC(2026, 11, 15, 9);
  const call = (operation: string, args: unknown) =>
    (core.call as (operation: string, args: unknown) => unknown)(operation, args);
  const failures = () =>
    dashboardCalls(now).flatMap(({ operation, args }) => {
      try {
        call(operation, args);
        return [];
      } catch (error) {
        return [`${operation}: ${String(error)}`];
      }
    });

  core.open(null);
  call('db.migrate', {});
  expect(failures()).toEqual([]);
  call('demo.seed', { now, localOffsetMinutes: 60, sheetsHost: SHEETS_HOST });
  expect(failures()).toEqual([]);
  vi.restoreAllMocks();
});
