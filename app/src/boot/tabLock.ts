/** The Web Lock that lets one tab of the origin hold the database. */
export const TAB_LOCK_NAME = 'vexilor-db';

/**
 * Settles once this tab holds the lock. The lock is kept until the page goes away: its callback
 * never finishes. `onWait` is called once when another tab holds it.
 */
export async function acquireTabLock(onWait: () => void): Promise<void> {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return;

  const holdForever = () => new Promise<never>(() => {});
  const granted = await new Promise<boolean>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (!lock) {
          resolve(false);
          return undefined;
        }
        resolve(true);
        return holdForever();
      })
      .catch(reject);
  });
  if (granted) return;

  onWait();
  await new Promise<void>((resolve, reject) => {
    locks
      .request(TAB_LOCK_NAME, { mode: 'exclusive' }, () => {
        resolve();
        return holdForever();
      })
      .catch(reject);
  });
}
