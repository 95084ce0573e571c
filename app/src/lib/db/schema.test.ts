import { expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import * as schema from './schema';

it('offers the same value lists and tables as the engine', async () => {
  const { client } = await freshModules(new MemoryStorage());
  const core = await client.loadCore();
  const engine = core.call(
    'db.schema',
  );
  for (const [name, values] of Object.entries(engine.valueLists)) {
    expect(schema[name as keyof typeof schema], name).toEqual(values);
  }
  expect(schema.ACCOUNT_TYPES).toEqual(engine.accountTypes);
  const pageTables = Object.values(schema.dbSchema as Record<string, unknown>)
    .filter((v): v is { name: string } => typeof v === 'object' && v !== null && 'name' in v)
    .map((t) => t.name);
  expect(pageTables.sort()).toEqual(Object.keys(engine.tables).sort());
});
