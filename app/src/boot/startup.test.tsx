import { describe, expect, it, vi } from 'vitest';
import * as errors from '../lib/protection/errors';
import { openStoredDatabase } from './startup';

type Facade = Parameters<typeof openStoredDatabase>[0];

function facade(stored: string, initError?: Error): Facade {
  return {
    ...errors,
    getStoredDatabaseState: async () => stored,
    initializeDatabase: vi.fn(async () => {
      if (initError) throw initError;
    }),
  } as unknown as Facade;
}

describe('openStoredDatabase', () => {
  it.each([
    ['encrypted', undefined, 'locked'],
    ['corrupt', undefined, 'damaged'],
    ['unsupported', undefined, 'unsupported'],
    ['plain', new errors.CorruptDatabaseError(), 'damaged'],
    ['plain', new errors.UnsupportedDatabaseError(), 'unsupported'],
    ['absent', new errors.DatabaseLockedError(), 'locked'],
    ['plain', undefined, null],
    ['unavailable', undefined, null],
  ])('%s with %s goes to %s', async (stored, initError, expected) => {
    const unlock = vi.fn(async (_f: Facade, _state: string) => {});
    await openStoredDatabase(facade(stored, initError), unlock);
    expect(unlock.mock.calls[0]?.[1] ?? null).toBe(expected);
  });

  it('passes any other failure on, so the start-up ends in the critical error', async () => {
    const unlock = vi.fn(async () => {});
    await expect(openStoredDatabase(facade('plain', new Error('file is not a database')), unlock)).rejects.toThrow(
      'file is not a database',
    );
    expect(unlock).not.toHaveBeenCalled();
  });
});
