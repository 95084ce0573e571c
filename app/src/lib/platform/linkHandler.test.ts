// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge.test-helper';
import { installNativeLinkHandler, LEAVE_FLUSH_TIMEOUT_MS } from './linkHandler';

const flush = vi.fn(async () => {});
const assign = vi.fn();
let opened: unknown[] = [];
let openerRefuses = false;

// One listener for the whole file: each test sets the page's path and clicks links.
installNativeLinkHandler(flush);

function goTo(path: string) {
  window.history.replaceState(null, '', path);
}

function click(href: string, init: MouseEventInit & { target?: string } = {}) {
  const anchor = document.createElement('a');
  anchor.setAttribute('href', href);
  if (init.target) anchor.target = init.target;
  const inner = document.createElement('span');
  anchor.append(inner);
  document.body.append(anchor);
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  inner.dispatchEvent(event);
  anchor.remove();
  return event;
}

beforeEach(() => {
  flush.mockReset().mockResolvedValue(undefined);
  assign.mockReset();
  opened = [];
  openerRefuses = false;
  vi.spyOn(window.location, 'assign').mockImplementation(assign);
  installFakeBridge({
    'opener.open_url': (args) => {
      if (openerRefuses) throw 'url not allowed';
      opened.push(args);
      return null;
    },
  });
  goTo('/');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('installNativeLinkHandler', () => {
  it.each([
    ['/', '/pomoc', true],
    ['/portfolio', '/demo', true],
    ['/demo/portfolio', '/settings', true],
    ['/demo/', '/demo/portfolio', false],
    ['/', '/portfolio', false],
    ['/pomoc', '/', false],
    ['/pomoc', '/zrodla', false],
  ])('from %s to %s: full load after the flush is %s', async (from, to, reloads) => {
    goTo(from);
    const event = click(to);
    expect(event.defaultPrevented).toBe(reloads);
    if (reloads) await vi.waitFor(() => expect(assign).toHaveBeenCalledWith(new URL(to, window.location.href).href));
    expect(flush).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });

  it('turns a new-window wish into a reload of this window', async () => {
    for (const init of [{ ctrlKey: true }, { shiftKey: true }, { metaKey: true }, { target: '_blank' }]) {
      expect(click('/portfolio', init).defaultPrevented).toBe(true);
    }
    expect(click('/portfolio', { altKey: true }).defaultPrevented).toBe(false);
    await vi.waitFor(() => expect(assign).toHaveBeenCalledTimes(4));
  });

  it('leaves other buttons and already handled clicks alone', () => {
    expect(click('/pomoc', { button: 1 }).defaultPrevented).toBe(false);
    // A listener on the window runs before the document's capture phase.
    window.addEventListener('click', (e) => e.preventDefault(), { capture: true, once: true });
    click('/pomoc');
    expect(flush).not.toHaveBeenCalled();
    expect(assign).not.toHaveBeenCalled();
  });

  it('navigates after the timeout when the flush hangs', async () => {
    vi.useFakeTimers();
    flush.mockReturnValue(new Promise(() => {}));
    click('/pomoc');
    await vi.advanceTimersByTimeAsync(LEAVE_FLUSH_TIMEOUT_MS - 1);
    expect(assign).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(assign).toHaveBeenCalledTimes(1);
  });

  it('hands web and mail links to the system browser and swallows other protocols', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(click('https://docs.google.com/spreadsheets/d/1').defaultPrevented).toBe(true);
    expect(click('mailto:kontakt@vexilor.app').defaultPrevented).toBe(true);
    expect(click('tel:+48123').defaultPrevented).toBe(true);
    await vi.waitFor(() =>
      expect(opened).toEqual([{ url: 'https://docs.google.com/spreadsheets/d/1' }, { url: 'mailto:kontakt@vexilor.app' }]),
    );
    openerRefuses = true;
    click('https://example.com/');
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('[links] the system browser refused the link', 'https://example.com/', 'url not allowed'),
    );
    expect(warn).toHaveBeenCalledTimes(1);
    expect(assign).not.toHaveBeenCalled();
  });
});
