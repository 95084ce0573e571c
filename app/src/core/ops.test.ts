import { describe, expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../tests/helpers';
import { CORE_ERROR_CODES, CORE_OPERATIONS } from './ops';

describe('the typed boundary', () => {
  it('names the same operations with the same access, and the same error codes, as the core', async () => {
    const { client } = await freshModules(new MemoryStorage());
    const core = await client.loadCore();
    const { operations, errorCodes } = core.call('core.vocabulary');
    expect(CORE_OPERATIONS).toEqual(operations);
    expect([...CORE_ERROR_CODES]).toEqual(errorCodes);
  });

  it('keeps write operations off the read handle and answers unknown codes as internal', async () => {
    const { client, db } = await freshModules(new MemoryStorage());
    await db.initializeDatabase();
    const reader = db.getRelataDb() as unknown as { insert?: unknown };
    expect(reader.insert).toBeUndefined();
    expect(new client.CoreError('no_such_code' as never, 'x').code).toBe('internal');
    expect(new client.CoreError('quote', 'x').code).toBe('quote');
  });
});

// The type check refuses these calls; `make lint` fails if any of them starts to compile.
export function refusedByTheTypeCheck(
  core: import('./client').Core,
  reader: import('../lib/db').RelataDb,
  plain: import('./client').PlainCore,
): void {
  // @ts-expect-error an operation the core does not have
  core.call('rows.selectAll', { table: 'assets' });
  // @ts-expect-error an argument the operation does not take
  core.call('dates.addDays', { date: '2026-01-01', days: 1, hours: 2 });
  // @ts-expect-error a required argument left out
  core.call('dates.addDays', { date: '2026-01-01' });
  // @ts-expect-error a write operation outside a write entry point
  reader.call('settings.setFxSource', { value: 'proxy' });
  // @ts-expect-error an operation that needs the database, on the handle for pure computations
  plain.call('settings.getBenchmarkTicker');
  // @ts-expect-error the result is typed
  const text: number = core.call('dates.addDays', { date: '2026-01-01', days: 1 });
  void text;
}
