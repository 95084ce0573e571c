import { useEffect, useLayoutEffect, useRef } from 'react';

/** Puts the focus on the page's content (its `main`, focusable from script only). */
export const focusPageContent = () => document.querySelector('main')?.focus();

/**
 * For a button that takes itself off the page once it has done its work (with its bar, card or form):
 * the focus would fall to the page's body. When `gone` turns true after a click that came with the
 * focus on the button, the focus goes to `target` (what took the button's place) when there is one,
 * else to the page's content. Returns the button's click handler, which runs `action`.
 */
export function useFocusContentWhenGone(
  gone: boolean,
  action: () => void,
  target?: () => HTMLElement | null | undefined,
): (event: { currentTarget: Element }) => void {
  const clickedWithFocus = useRef(false);
  const targetRef = useRef(target);
  // Declared first, so the effect below sees this render's target.
  useEffect(() => {
    targetRef.current = target;
  });
  useEffect(() => {
    if (!gone || !clickedWithFocus.current) return;
    clickedWithFocus.current = false;
    if (document.activeElement && document.activeElement !== document.body) return;
    const into = targetRef.current?.();
    if (into) into.focus();
    else focusPageContent();
  }, [gone]);
  return (event) => {
    clickedWithFocus.current = document.activeElement === event.currentTarget;
    action();
  };
}

/**
 * For a layout around the screens of a router: a screen reached by a link or a redirect starts at its
 * top, as a page loaded anew does, instead of at the scroll position of the long screen it came from
 * (a tap on the bottom menu would show the next screen's end, its heading out of sight). A step back or
 * forward leaves the browser to restore where that screen was left, and an address with an anchor
 * (`#kursy-nbp`) is scrolled to the anchor by its screen. Run before the focus moves on to the content.
 */
export function useTopOfScreenAfterMove(path: string, hash: string, popped: boolean): void {
  const shownPath = useRef(path);
  useLayoutEffect(() => {
    if (shownPath.current === path) return;
    shownPath.current = path;
    if (popped || hash) return;
    window.scrollTo(0, 0);
  }, [path, hash, popped]);
}

/**
 * For a layout around the screens of a router: a link or button of the screen just left went with
 * it, so after a move to another path the focus goes on to the new screen's content instead of
 * falling to the page's body. A menu item, still on the page, keeps it; so does whatever the new
 * screen focused itself (its effects run before the layout's, or after it and move the focus on).
 * Run as the move is committed, not after the next paint: until then the focus would stand on the
 * page's body, where a key pressed meanwhile goes nowhere.
 *
 * A link or a step back or forward in the history that changes only the address's query (an account
 * chosen from the cash list) is a move too: the part of the screen it came from can go with it. A
 * query replaced in place (`replaced`) is the screen tidying its own address, or a choice made with a
 * control that stays where it was, and moves nothing.
 */
export function useFocusContentAfterMove(path: string, search = '', replaced = false): void {
  const shown = useRef({ path, search });
  // Watches for the focused control of the screen left; it outlives a later query tidied in place.
  const watching = useRef<MutationObserver | null>(null);
  useEffect(() => () => watching.current?.disconnect(), []);
  useLayoutEffect(() => {
    const before = shown.current;
    if (before.path === path && before.search === search) return;
    shown.current = { path, search };
    if (before.path === path && replaced) return;
    watching.current?.disconnect();
    watching.current = null;
    const lost = () => !document.activeElement || document.activeElement === document.body;
    if (lost()) {
      focusPageContent();
      return;
    }
    // The screen left can stay shown until the new one's code has arrived, and the link focused in it
    // goes only then: the focus moves on once it has gone.
    const content = document.querySelector('main');
    const focused = document.activeElement;
    if (!content || !focused || !content.contains(focused)) return;
    const watch = new MutationObserver(() => {
      if (focused.isConnected) return;
      watch.disconnect();
      if (lost()) focusPageContent();
    });
    watch.observe(content, { childList: true, subtree: true });
    watching.current = watch;
  }, [path, search, replaced]);
}
