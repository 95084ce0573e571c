import { SHEETS_HOST } from '../../config';
import { localOffsetMinutes, writeInBackground } from '../../lib/db';
import type { DemoSeedSummary } from '../../lib/demo/ops';

/**
 * Fills the demo's in-memory database with the invented portfolio; its dates follow `now`. Written by
 * the background engine, so the page keeps painting while years of history are made.
 */
export function seedDemoData(now: number): Promise<DemoSeedSummary> {
  return writeInBackground(
    (engine) =>
      engine.call('demo.seed', { now, localOffsetMinutes: localOffsetMinutes(now), sheetsHost: SHEETS_HOST }),
    () => true,
  );
}
