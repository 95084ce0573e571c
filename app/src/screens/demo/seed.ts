import { SHEETS_HOST } from '../../config';
import { localOffsetMinutes, writeInBackground } from '../../lib/db';
import { dashboardCalls } from '../../lib/db/warmUp';
import type { DemoSeedSummary } from '../../lib/demo/ops';

/**
 * Fills the demo's in-memory database with the invented portfolio; its dates follow `now`. Written by
 * the background engine, so the page keeps painting while years of history are made.
 */
export function seedDemoData(now: number): Promise<DemoSeedSummary> {
  return writeInBackground(
    async (engine) => {
      const summary = await engine.call('demo.seed', {
        now,
        localOffsetMinutes: localOffsetMinutes(now),
        sheetsHost: SHEETS_HOST,
      });
      // The dashboard's first figures, computed here first so their code is compiled before the page,
      // which takes the seeded database next, computes them on its own thread.
      await engine.warmUp(dashboardCalls(now));
      return summary;
    },
    () => true,
  );
}
