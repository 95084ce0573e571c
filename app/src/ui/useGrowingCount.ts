import { useEffect, useState } from 'react';

/** Rows put in the page at once when a long list is first shown. */
export const FIRST_ROWS = 200;
/** Rows added in each later task, until the whole list is in the page. */
export const MORE_ROWS = 500;

/**
 * How many of a list's `length` rows to put in the page now. A list of thousands of rows put in at once
 * holds the page still for a second; instead the first rows (more than a screen holds) come at once and
 * the rest follow in steps, one task each, until every row is there. A new `view` (another account, a
 * filter) starts again from the first rows; a reload of the same view keeps every row it already showed,
 * so nothing the user is looking at goes away and comes back.
 */
export function useGrowingCount(length: number, view: string): number {
  const [state, setState] = useState({ view, count: FIRST_ROWS });
  const current = state.view === view ? state : { view, count: FIRST_ROWS };
  if (current !== state) setState(current);

  useEffect(() => {
    if (current.count >= length) return;
    const timer = setTimeout(() => setState((s) => (s.view === view ? { view, count: s.count + MORE_ROWS } : s)), 0);
    return () => clearTimeout(timer);
  }, [current.count, length, view]);

  return Math.min(current.count, length);
}
