// @vitest-environment happy-dom
import { act } from '@testing-library/react';
import type { ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as errors from '../lib/protection/errors';
import { mountApp, openStoredDatabase } from './startup';
import { firstScreenShown } from './startupMarks';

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

describe('mountApp', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    performance.clearMarks();
  });

  it('marks the first screen, and lets what waits for it run, only once the frame that shows it is painted', async () => {
    const marked = (name: string) => performance.getEntriesByName(`vexilor:${name}`, 'mark').length > 0;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    let finishBoot: (app: ComponentType) => void = () => {};
    const booted = new Promise<ComponentType>((resolve) => {
      finishBoot = resolve;
    });
    const container = document.createElement('div');
    const root = createRoot(container);

    let mounted: Promise<void> = Promise.resolve();
    await act(async () => {
      mounted = mountApp(root, () => booted);
    });
    // The loading text is no screen of the application.
    expect(container.textContent).toBe('Inicjalizacja...');
    expect(frames).toHaveLength(0);

    await act(async () => {
      finishBoot(() => <p>Pulpit</p>);
      await mounted;
    });
    expect(container.textContent).toBe('Pulpit');
    expect(marked('app-rendered')).toBe(true);
    expect(marked('first-screen')).toBe(false);
    let shown = false;
    void firstScreenShown().then(() => {
      shown = true;
    });
    // The frame's callbacks run before its paint; the mark waits for the task after it.
    for (const frame of frames.splice(0)) frame(performance.now());
    await Promise.resolve();
    expect(marked('first-screen')).toBe(false);
    expect(shown).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(marked('first-screen')).toBe(true);
    expect(shown).toBe(true);
    act(() => root.unmount());
  });
});
