import { getLoadedCore } from '../../core/client';
import { SHEETS_HOST } from '../../config';
import { getRelataDb, relataMutate, relataMutateIf } from '../db/service';
import { loggedFetch } from '../network/networkLog';
import { APP_VERSION } from '../../screens/settings/appVersion';
import type { StoredUsageState, UsageFormFields, UsageSignal } from './ops';

export type { StoredUsageState, UsageSignal };

export const USAGE_TEXT_MAX = 2000;
export const USAGE_QUEUE_LIMIT = 20;
export const USAGE_REFRESH_MS = 3_600_000;

/** The maker's anonymous web form, on the spreadsheet service's document host. */
export const USAGE_ENDPOINT = `https://${SHEETS_HOST}/forms/d/e/1FAIpQLSd-vexilor-usage/formResponse`;
export const USAGE_FORM_FIELDS: UsageFormFields = {
  event: 'entry.1015330001',
  ordinal: 'entry.1015330002',
  rating: 'entry.1015330003',
  text: 'entry.1015330004',
  version: 'entry.1015330005',
};

export type SubmitResult = 'sent' | 'queued' | 'invalid';

export function validateUsageSignal(signal: unknown) {
  return getLoadedCore().call('usage.validateSignal', { signal });
}

/** The form post of a signal: the answer is opaque (no-cors) and never read. */
export function buildUsageRequest(signal: UsageSignal): { url: string; init: RequestInit } {
  const { url, body } = getLoadedCore().call('usage.buildRequest', {
    signal,
    endpoint: USAGE_ENDPOINT,
    fields: USAGE_FORM_FIELDS,
    version: APP_VERSION,
  });
  return {
    url,
    init: {
      method: 'POST',
      mode: 'no-cors',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body,
    },
  };
}

/**
 * How long a form post may wait for its answer before it counts as failed. A server that takes the
 * connection and never answers would otherwise hold the queue chain, and the feedback dialog, for good.
 * The post is a few hundred bytes, so this leaves a slow mobile link ample room, and being generous keeps
 * a late but delivered post from being queued and sent twice.
 */
export const USAGE_REQUEST_TIMEOUT_MS = 30_000;

/**
 * Any HTTP answer counts as sent; only a failed request (offline, refused, no answer within the time
 * limit) fails. An abort is logged like any other failed attempt.
 */
export async function sendUsageSignal(signal: UsageSignal): Promise<void> {
  const { url, init } = buildUsageRequest(signal);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), USAGE_REQUEST_TIMEOUT_MS);
  try {
    await loggedFetch(
      url,
      { ...init, signal: controller.signal },
      signal.event === 'feedback' ? 'feedback' : 'usage-signal',
    );
  } finally {
    clearTimeout(timer);
  }
}

/** Every queue change and flush runs here one after another, so none loses another's entries. */
export let usageQueueChain: Promise<unknown> = Promise.resolve();
function onChain<T>(step: () => Promise<T>): Promise<T> {
  const run = usageQueueChain.then(step, step);
  usageQueueChain = run.catch(() => {});
  return run;
}

export function readUsageQueue(): UsageSignal[] {
  return getRelataDb().call('usage.readQueue');
}

export function writeUsageQueue(signals: UsageSignal[]): Promise<null> {
  return relataMutate((db) => db.call('usage.writeQueue', { signals }));
}

export async function submitUsageSignal(signal: UsageSignal): Promise<SubmitResult> {
  const check = validateUsageSignal(signal);
  if (!check.valid) return 'invalid';
  try {
    await sendUsageSignal(check.signal);
    return 'sent';
  } catch {
    await onChain(() => relataMutate((db) => db.call('usage.appendQueue', { signal: check.signal }))).catch(() => {});
    return 'queued';
  }
}

/** Sends what waits, in order; keeps what still fails. Never fails itself. */
export function flushUsageQueue(): Promise<void> {
  return onChain(async () => {
    const queue = readUsageQueue();
    if (queue.length === 0) return;
    const kept: UsageSignal[] = [];
    for (const signal of queue) {
      try {
        await sendUsageSignal(signal);
      } catch {
        kept.push(signal);
      }
    }
    await writeUsageQueue(kept);
  }).catch(() => {});
}

export function readUsageState(now: number = Date.now()): StoredUsageState {
  return getRelataDb().call('usage.state', { now });
}

export async function acceptUsageTerms(now: number = Date.now()): Promise<SubmitResult> {
  await relataMutate((db) => db.call('usage.acceptTerms', { now }));
  return submitUsageSignal({ event: 'start' });
}

/**
 * Runs at every start: announced and saved only when it scheduled a prompt, not on every start
 * (every reader of the data would read again and the whole image be saved for nothing).
 */
export async function ensurePromptScheduled(now: number = Date.now()): Promise<void> {
  await relataMutateIf((db) => db.call('usage.ensurePromptScheduled', { now }), (scheduled) => scheduled);
}

/** The schedule advances even when the answer can only be queued. */
export async function answerUsagePrompt(
  now: number,
  answer: { rating?: number; text?: string },
): Promise<SubmitResult> {
  const result = await relataMutate((db) => db.call('usage.answerPrompt', { now, ...answer }));
  if ('invalid' in result) return 'invalid';
  return submitUsageSignal(result.signal);
}

export function sendFeedback(text: string): Promise<SubmitResult> {
  return submitUsageSignal({ event: 'feedback', text: text.trim() });
}
