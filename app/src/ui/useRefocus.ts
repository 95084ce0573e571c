import { type RefObject, useEffect, useRef, useState } from 'react';

/**
 * Gives the focus back to a field after a failed attempt. The form disables its controls while it
 * works, and the browser drops the focus of a disabled control; the field is focused once it is
 * enabled again, after the render that ends the work.
 */
export function useRefocus<T extends HTMLElement>(): [RefObject<T | null>, () => void] {
  const ref = useRef<T>(null);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    if (asked > 0) ref.current?.focus();
  }, [asked]);
  return [ref, () => setAsked((n) => n + 1)];
}
