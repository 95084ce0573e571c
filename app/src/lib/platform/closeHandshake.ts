import { isPublicPath } from '../../boot/paths';
import { makeLeavingWrites } from './leaving';
import { getNativeBridge } from './nativeBridge';

export const CLOSE_REQUESTED_EVENT = 'vexilor://close-requested';

/**
 * Makes the writes the screens keep back, then waits until the pending save has landed; never rejects.
 * Public pages hold no database.
 */
export async function flushOpenDatabase(): Promise<void> {
  if (isPublicPath(window.location.pathname)) return;
  await makeLeavingWrites();
  try {
    const service = await import('../db/service');
    if (service.isDatabaseInitialized()) await service.flushSave();
  } catch (error) {
    console.warn('[close] the pending save did not land', error);
  }
}

/** Answers the shell's close request: save, then let the shell quit (it quits after 5 s in any case). */
export async function installCloseHandshake(): Promise<void> {
  const bridge = getNativeBridge();
  await bridge.listen(CLOSE_REQUESTED_EVENT, () => {
    void flushOpenDatabase()
      .then(() => bridge.invoke('quit_app'))
      .catch(() => {});
  });
}
