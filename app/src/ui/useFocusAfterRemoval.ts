import { useEffect, useRef, type RefObject } from 'react';

/** The row whose deletion is being confirmed, and the button that asked for it. */
interface Removal {
  key: string;
  index: number;
  action: string;
}

const lostFocus = () => document.activeElement === null || document.activeElement === document.body;

/**
 * Where the focus goes once a confirmed deletion has taken its row away. The confirmation hands the
 * focus back to the row's button, which then goes with the row, and a keyboard user would start
 * again at the top of the page. Instead the focus goes to the same button of the row now in its place
 * (the new last row when the last one went; the nearest row that has such a button when that one has
 * none), or, with no button left in the list, to `fallback`.
 *
 * The list's rows carry `data-row-key`, their buttons `data-action`. `opened` takes the button that
 * opened the confirmation; `closed` is the confirmation's close-focus handler.
 */
export function useFocusAfterRemoval(list: RefObject<HTMLElement | null>, fallback: () => HTMLElement | null | undefined) {
  const pending = useRef<Removal | null>(null);
  const rows = () => [...(list.current?.querySelectorAll<HTMLElement>('[data-row-key]') ?? [])];
  const gone = (removal: Removal) => !rows().some((row) => row.dataset.rowKey === removal.key);

  const focusInPlace = (removal: Removal) => {
    pending.current = null;
    const left = rows();
    const at = Math.min(removal.index, left.length - 1);
    // Not every row has buttons (the ledger's purchases and dividends have none): the nearest row that
    // has one, looking down the list first, as the focus would have gone on with Tab.
    const nearest = [...left.slice(at), ...left.slice(0, at).reverse()];
    const find = (selector: string) => nearest.map((row) => row.querySelector<HTMLElement>(selector)).find((b) => b) ?? null;
    const target = find(`[data-action="${removal.action}"]`) ?? find('button') ?? fallback();
    target?.focus();
  };

  // The list may lose the row after the confirmation has closed (it reloads): then the focus has
  // already fallen to the body with the row's button.
  useEffect(() => {
    const removal = pending.current;
    if (removal && gone(removal) && lostFocus()) focusInPlace(removal);
  });

  return {
    opened(button: HTMLElement) {
      const row = button.closest<HTMLElement>('[data-row-key]');
      if (!row?.dataset.rowKey) return;
      pending.current = { key: row.dataset.rowKey, index: rows().indexOf(row), action: button.dataset.action ?? '' };
    },
    closed(event: Event) {
      const removal = pending.current;
      if (!removal || !gone(removal)) return;
      event.preventDefault();
      focusInPlace(removal);
    },
  };
}
