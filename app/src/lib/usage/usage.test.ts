import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage, settle } from '../../../tests/helpers';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

type Answer = 'hang' | 'refuse' | number;

/**
 * A form service that answers each post as told, in turn: 'hang' takes the connection and never
 * answers (only an abort ends it, as with the platform's fetch), 'refuse' fails like a network error,
 * a number is the HTTP status of an answer.
 */
function fakeFormService(answers: Answer[]) {
  const posts: string[] = [];
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) => {
    posts.push(new URL(url).search);
    const answer = answers.shift() ?? 200;
    if (answer === 'refuse') return Promise.reject(new TypeError('Failed to fetch'));
    if (typeof answer === 'number') return Promise.resolve(new Response(null, { status: answer }));
    return new Promise((_, reject) => {
      init.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
    });
  });
  return posts;
}

async function openPage() {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const usage = await import('./usage');
  const log = await import('../network/networkLog');
  // Only the time limits run on fake time; the database's own work stays real.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  return { usage, log };
}

function watch<T>(promise: Promise<T>) {
  const seen: { done: boolean; value?: T } = { done: false };
  void promise.then((value) => Object.assign(seen, { done: true, value }));
  return seen;
}

const failures = (log: typeof import('../network/networkLog')) =>
  log
    .listNetworkLogs()
    .reverse()
    .map(({ purpose, statusCode, error }) => ({ purpose, statusCode, error }));

describe('a form service that never answers', () => {
  it('fails the post after the time limit: the feedback is queued, the attempt logged, the chain free', async () => {
    const { usage, log } = await openPage();
    fakeFormService(['hang', 'refuse']);

    const feedback = watch(usage.sendFeedback('  Brakuje eksportu  '));
    await vi.advanceTimersByTimeAsync(usage.USAGE_REQUEST_TIMEOUT_MS - 1);
    expect(feedback.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(feedback).toEqual({ done: true, value: 'queued' }));

    // A later failed signal is not held up behind the first one.
    await expect(usage.submitUsageSignal({ event: 'start' })).resolves.toBe('queued');
    expect(usage.readUsageQueue()).toEqual([{ event: 'feedback', text: 'Brakuje eksportu' }, { event: 'start' }]);
    expect(failures(log)).toEqual([
      { purpose: 'feedback', statusCode: null, error: 'timeout' },
      { purpose: 'usage-signal', statusCode: null, error: 'Failed to fetch' },
    ]);
  });

  it('lets a flush whose first post hangs go on, keep that signal, and free the chain', async () => {
    const { usage } = await openPage();
    fakeFormService(['refuse', 'refuse', 'refuse']);
    for (const ordinal of [1, 2, 3]) await usage.submitUsageSignal({ event: 'ping', ordinal });
    expect(usage.readUsageQueue()).toHaveLength(3);

    // The flush's first post hangs; a feedback refused meanwhile waits to be queued behind the flush,
    // whose second post then gets an error page (still sent) and whose third is refused.
    const posts = fakeFormService(['hang', 'refuse', 500, 'refuse']);
    const flush = watch(usage.flushUsageQueue());
    await settle();
    expect(posts).toHaveLength(1);
    const appended = watch(usage.submitUsageSignal({ event: 'feedback', text: 'Po flushu' }));
    await vi.advanceTimersByTimeAsync(usage.USAGE_REQUEST_TIMEOUT_MS);
    await vi.waitFor(() => expect([flush.done, appended]).toEqual([true, { done: true, value: 'queued' }]));

    expect(posts).toHaveLength(4);
    expect(usage.readUsageQueue()).toEqual([
      { event: 'ping', ordinal: 1 },
      { event: 'ping', ordinal: 3 },
      { event: 'feedback', text: 'Po flushu' },
    ]);
  });
});

describe('the prompt scheduled at every start', () => {
  it('announces a change (and so saves) only when it schedules one', async () => {
    const { usage } = await openPage();
    const { onDbUpdated } = await import('../db/changes');
    const { relataMutate, dbSchema } = await import('../db');
    let announced = 0;
    onDbUpdated(() => {
      announced += 1;
    });
    const now = Date.UTC(2026, 0, 5);
    const day = 86_400_000;
    // Terms accepted without a prompt scheduled: a profile an earlier version wrote.
    const dropSchedule = () =>
      relataMutate((db) => db.delete(dbSchema.appSettings, { key: 'usage_next_prompt_at' }));
    const starts: [string, (() => Promise<unknown>) | null, number][] = [
      ['terms not accepted: nothing to schedule', null, 0],
      ['terms accepted, the prompt scheduled with them', () => usage.acceptUsageTerms(now), 0],
      ['a prompt missing', dropSchedule, 1],
      ['the next start after that', null, 0],
    ];
    for (const [i, [state, before, expected]] of starts.entries()) {
      fakeFormService([200]);
      await before?.();
      const counted = announced;
      await usage.ensurePromptScheduled(now + i * day);
      expect([state, announced - counted]).toEqual([state, expected]);
    }
    expect(usage.readUsageState(now).needsTerms).toBe(false);
  });
});
