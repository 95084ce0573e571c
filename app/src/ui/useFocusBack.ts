import { useEffect, useRef } from 'react';

/**
 * Gives the focus back after a form's work ends. A form disables its controls while it works (its
 * submit button among them), and the browser drops the focus of a disabled control onto the page's
 * body, where a keyboard user would start again from the top; once `busy` is over, the control that
 * last had the focus gets it back, if it is still there and nothing else took the focus meanwhile.
 */
export function useFocusBack(busy: boolean): void {
  const last = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const note = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) last.current = event.target;
    };
    document.addEventListener('focusin', note);
    return () => document.removeEventListener('focusin', note);
  }, []);
  useEffect(() => {
    if (busy) return;
    const element = last.current;
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (lost && element?.isConnected) element.focus();
  }, [busy]);
}
