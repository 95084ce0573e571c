import { isDemoPath, isPublicPath } from '../../boot/paths';
import { getNativeBridge } from './nativeBridge';

/** The longest wait for the save before a full navigation. */
export const LEAVE_FLUSH_TIMEOUT_MS = 5000;

const SYSTEM_BROWSER_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

const originOf = (url: URL | Location): string => `${url.protocol}//${url.host}`;

/** Crossing into or out of the public pages or the demo means another page: a full load. */
function leavesRunningApp(from: string, to: string): boolean {
  if (isPublicPath(from)) return false;
  return isPublicPath(to) || isDemoPath(from) !== isDemoPath(to);
}

function flushThenGo(flush: () => Promise<void>, href: string): void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, LEAVE_FLUSH_TIMEOUT_MS);
  });
  void Promise.race([flush().catch(() => {}), timeout]).then(() => {
    clearTimeout(timer);
    window.location.assign(href);
  });
}

function openOutside(href: string, protocol: string): void {
  if (!SYSTEM_BROWSER_PROTOCOLS.has(protocol)) return;
  getNativeBridge()
    .invoke('opener.open_url', { url: href })
    .catch((error: unknown) => console.warn('[links] the system browser refused the link', href, error));
}

/**
 * Inside the shell no second window ever opens: links that leave the running application reload this window
 * after the save, and links elsewhere go to the system browser.
 */
export function installNativeLinkHandler(flush: () => Promise<void>): void {
  document.addEventListener(
    'click',
    (event) => {
      if (event.defaultPrevented || event.button !== 0) return;
      const start = event.target instanceof Element ? event.target : null;
      const anchor = start?.closest('a[href]');
      if (!(anchor instanceof HTMLAnchorElement)) return;
      let target: URL;
      try {
        target = new URL(anchor.getAttribute('href') ?? '', window.location.href);
      } catch {
        return;
      }
      if (originOf(target) === originOf(window.location)) {
        const newWindow = anchor.target === '_blank' || event.metaKey || event.ctrlKey || event.shiftKey;
        if (!newWindow && !leavesRunningApp(window.location.pathname, target.pathname)) return;
        event.preventDefault();
        flushThenGo(flush, target.href);
        return;
      }
      event.preventDefault();
      openOutside(target.href, target.protocol);
    },
    { capture: true },
  );
}
