import { getLoadedCore } from '../../core/client';
import { getRelataDb, relataMutate } from '../db/service';
import { localOffsetMinutes } from '../dates/dates';
import type { GuideDecision, GuideProbe } from './ops';

export type { GuideDecision, GuideItem, GuideProbe } from './ops';

export const NO_GUIDE: GuideDecision = { card: null, items: [] };

/** What the database still lacks, read at `now`. */
export const probeGuideState = (now: number = Date.now()): GuideProbe =>
  getRelataDb().call('onboarding.probe', { now, localOffsetMinutes: localOffsetMinutes(now) });

/** Which card the guide shows for a probe, and its steps. */
export const decideGuide = (probe: GuideProbe): GuideDecision => getLoadedCore().call('onboarding.decide', { probe });

/** Hides the guide for good. */
export const hideGuide = async (now: number = Date.now()): Promise<void> => {
  await relataMutate((db) => db.call('onboarding.hide', { now }));
};

/** Skips the start card's price-source step. */
export const skipGuideSource = async (now: number = Date.now()): Promise<void> => {
  await relataMutate((db) => db.call('onboarding.skipSource', { now }));
};
