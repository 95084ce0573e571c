import { SHEETS_HOST } from '../../config';
import { localOffsetMinutes, relataMutate } from '../../lib/db';
import type { DemoSeedSummary } from '../../lib/demo/ops';

/** Fills the demo's in-memory database with the invented portfolio; its dates follow `now`. */
export function seedDemoData(now: number): Promise<DemoSeedSummary> {
  return relataMutate((db) =>
    db.call('demo.seed', { now, localOffsetMinutes: localOffsetMinutes(now), sheetsHost: SHEETS_HOST }),
  );
}
