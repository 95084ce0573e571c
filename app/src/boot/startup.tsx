import { type ComponentType, type ReactNode, useLayoutEffect } from 'react';
import type { Root } from 'react-dom/client';
import { DEMO_CRITICAL_ERROR_HTML, DB_CRITICAL_ERROR_HTML, enterDemoMode, showCriticalError } from './environment';
import { expectFirstScreen, firstScreenShown, markFirstScreenPainted, markStartup } from './startupMarks';
import { acquireTabLock, takeEarlyStart } from './tabLock';
import type { UnlockOutcome, UnlockScreenProps, UnlockState } from '../screens/protection/UnlockScreen';

export const LOADING_TEXT = 'Inicjalizacja...';

export function renderLoadingScreen(root: Root): void {
  root.render(<div id="app-loading">{LOADING_TEXT}</div>);
}

export type BootFunction = (root: Root) => Promise<ComponentType>;

/** Around the application: its first commit (the first real screen, never the loading text) is timed. */
function FirstScreen({ children }: { children: ReactNode }) {
  useLayoutEffect(markFirstScreenPainted, []);
  return children;
}

/** Shows the loading text, runs the boot and renders the application it hands back. */
export async function mountApp(root: Root, boot: BootFunction): Promise<void> {
  renderLoadingScreen(root);
  let App: ComponentType;
  try {
    App = await boot(root);
  } catch {
    // Every boot has already replaced the page with its error text or left its screen.
    return;
  }
  expectFirstScreen();
  root.render(
    <FirstScreen>
      <App />
    </FirstScreen>,
  );
  markStartup('app-rendered');
  globalThis.dbReady = true;
}

type Facade = typeof import('../lib/db');
type ErrorClasses = typeof import('../lib/protection/errors');

/** The protection operations the unlock driver needs; they come with password protection. */
export interface UnlockApi {
  unlockWithPassword(password: string): Promise<void>;
  unlockWithRecoveryKey(key: string): Promise<void>;
  setPasswordAfterRecovery(password: string): Promise<void>;
}

type UnlockFunction = (facade: Facade, state: UnlockState) => Promise<void>;

/** Opens the stored database, sending a protected, damaged or newer image through the unlock screen. */
export async function openStoredDatabase(
  facade: Facade,
  unlock: UnlockFunction,
  storedState: ReturnType<Facade['getStoredDatabaseState']> = facade.getStoredDatabaseState(),
): Promise<void> {
  const stored = await storedState;
  if (stored === 'encrypted') return unlock(facade, 'locked');
  if (stored === 'corrupt') return unlock(facade, 'damaged');
  if (stored === 'unsupported') return unlock(facade, 'unsupported');
  try {
    await facade.initializeDatabase();
  } catch (error) {
    if (error instanceof facade.CorruptDatabaseError) return unlock(facade, 'damaged');
    if (error instanceof facade.UnsupportedDatabaseError) return unlock(facade, 'unsupported');
    if (error instanceof facade.DatabaseLockedError) return unlock(facade, 'locked');
    throw error;
  }
}

/** Renders the unlock screen and settles once the database is open (or the start-up must fail). */
export function runUnlockFlow(
  root: Root,
  facade: Facade,
  errors: ErrorClasses,
  api: UnlockApi,
  UnlockScreen: ComponentType<UnlockScreenProps>,
  initialState: UnlockState,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const never = new Promise<never>(() => {});
    const failStartup = (error: unknown): Promise<never> => {
      reject(error);
      return never;
    };
    const openAfterUnlock = async (): Promise<UnlockOutcome> => {
      try {
        await facade.initializeDatabase();
        return 'ok';
      } catch (error) {
        if (error instanceof errors.CorruptDatabaseError) return 'damaged';
        return failStartup(error);
      }
    };

    const onSubmitPassword = async (password: string): Promise<UnlockOutcome> => {
      try {
        await api.unlockWithPassword(password);
      } catch (error) {
        if (error instanceof errors.WrongSecretError) return 'wrong';
        return failStartup(error);
      }
      const outcome = await openAfterUnlock();
      if (outcome === 'ok') resolve();
      return outcome;
    };
    const onSubmitRecoveryKey = async (key: string): Promise<UnlockOutcome> => {
      try {
        await api.unlockWithRecoveryKey(key);
      } catch (error) {
        if (error instanceof errors.InvalidRecoveryKeyError) return 'invalid';
        if (error instanceof errors.WrongSecretError) return 'wrong';
        return failStartup(error);
      }
      // The database is open now, but the screen goes on to ask for a new password.
      return openAfterUnlock();
    };
    const onSetNewPassword = async (password: string): Promise<void> => {
      await api.setPasswordAfterRecovery(password);
      resolve();
    };
    const onReset = async (): Promise<void> => {
      try {
        await facade.discardStoredDatabase();
        await facade.initializeDatabase();
      } catch (error) {
        await failStartup(error);
      }
      resolve();
    };

    root.render(
      <UnlockScreen
        initialState={initialState}
        onSubmitPassword={onSubmitPassword}
        onSubmitRecoveryKey={onSubmitRecoveryKey}
        onSetNewPassword={onSetNewPassword}
        onReset={onReset}
      />,
    );
  });
}

/** The application path: tab lock, storage, database (through the unlock screen when needed), bond data. */
export async function runAppBoot(root: Root): Promise<ComponentType> {
  let App: ComponentType;
  let bondModule: Promise<typeof import('../lib/bonds/bondData')> | null = null;
  try {
    // The engine (its download and compiling began when the page loaded) and the database modules come
    // in beside the tab lock; nothing here touches storage before the lock is held. A failure of the
    // early engine load shows up again, and is reported, where the opening loads it.
    // The application's own modules are the largest part of the page: they load while the lock is taken
    // and the stored image is read, and are waited for only before the first screen.
    void import('../core/client')
      .then((client) => client.loadCore())
      .then(() => markStartup('engine-ready'))
      .catch(() => {});
    const storageModule = import('../lib/db/storage');
    const database = import('../lib/db');
    const screens = Promise.all([
      import('../ui/App'),
      import('../lib/protection/errors'),
      import('../screens/protection/UnlockScreen'),
    ]);
    const bondData = import('../lib/bonds/bondData');
    // The class-name merger builds its whole configuration on its first use, 10–30 ms on a first visit:
    // done while the engine and the stored image are on their way, not in the first screen's render.
    void import('../ui/cn').then(({ cn }) => setTimeout(() => cn('p-1', 'p-2'), 0), () => {});
    storageModule.catch(() => {});
    database.catch(() => {});
    screens.catch(() => {});
    bondData.catch(() => {});

    let waited = false;
    const early = takeEarlyStart();
    const heldEarly = await acquireTabLock(() => {
      waited = true;
      void import('./TabLockedScreen').then(({ TabLockedScreen }) => {
        if (waited) root.render(<TabLockedScreen />);
      });
    }, early);
    markStartup('tab-lock');
    if (waited) {
      waited = false;
      renderLoadingScreen(root);
    }

    // The stored image is read from here on, while the database's and the screens' code still loads.
    const storage = await storageModule;
    await storage.selectDbStorage();
    // What the early script read counts only under the lock it took and this page kept.
    storage.readStoredImageAhead(heldEarly ? early?.image : undefined);
    const facade = await database;
    // This tab holds the lock, so no other tab of the program can be writing: a swap file of the
    // database is a leftover of a save that never finished. Writes wait for the removal.
    if (storage.getDbStorage() === storage.opfsStorage) {
      void storage.removeLeftoverSwapFiles();
      // The worker that finishes the save of a page being left (of use for the browser file store only).
      // Registered while the database opens, so that it is ready when the application is: a change made
      // at once and followed by a reload must not find the page without it. It writes only what a page
      // hands it, and this page hands nothing before its database is open.
      void import('../lib/db/saveHandoff').then((handoff) => handoff.installSaveHandoff());
    }
    // The database opens as soon as the image is read; the unlock screen, when the image turns out to
    // need it, and the application wait for their modules.
    await openStoredDatabase(facade, async (f, initialState) => {
      const [, errors, unlockModule] = await screens;
      return runUnlockFlow(root, f, errors, unlockModule.unlockApi, unlockModule.UnlockScreen, initialState);
    });
    // The stored bond data is read before the first computation that values bonds, not before the
    // first screen (which values none).
    bondModule = bondData.then((bonds) => {
      bonds.expectStoredBondData();
      return bonds;
    });
    bondModule.catch(() => {});
    App = (await screens)[0].App;
    exposeAutomation(facade);
  } catch (error) {
    showCriticalError(DB_CRITICAL_ERROR_HTML);
    throw error;
  }

  try {
    const bonds = await bondModule;
    bonds.startBondDataSync();
    // Read by itself once the first screen is painted, where nothing has read it by then.
    expectFirstScreen();
    void firstScreenShown().then(bonds.ensureStoredBondData);
  } catch {
    console.warn('[BONDS] Bond data module failed to load, the bundled data is used');
  }
  return App;
}

/** The demo: an in-memory database seeded with invented data; no lock, no storage, no unlock. */
export async function runDemoBoot(): Promise<ComponentType> {
  try {
    enterDemoMode();
    const [appModule, facade, demoSeed] = await Promise.all([
      import('../ui/App'),
      import('../lib/db'),
      import('../screens/demo/seed'),
    ]);
    await facade.initializeDatabase();
    await demoSeed.seedDemoData(Date.now());
    exposeAutomation(facade);
    return appModule.DemoApp;
  } catch (error) {
    showCriticalError(DEMO_CRITICAL_ERROR_HTML);
    throw error;
  }
}

/**
 * A page driven by browser automation (the WebDriver flag is set) gets a handle on its database, so
 * end-to-end tests can make and inspect changes without screens of their own.
 */
function exposeAutomation(facade: Facade): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  (globalThis as Record<string, unknown>).__vexilorAutomation = {
    relataMutate: facade.relataMutate,
    getRelataDb: facade.getRelataDb,
    flushSave: facade.flushSave,
    readInBackground: facade.readInBackground,
    getSaveStatus: facade.getSaveStatus,
    enableProtection: facade.enableProtection,
    disableProtection: facade.disableProtection,
    changePassword: facade.changePassword,
    getProtectionStatus: facade.getProtectionStatus,
    lockSession: facade.lockSession,
    schema: facade.dbSchema,
  };
}
