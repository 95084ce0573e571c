// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import { useFocusAfterRemoval } from './useFocusAfterRemoval';

/** Rows by key; a row with `true` has a delete button (a ledger's purchase or dividend has none). */
function List({ initial }: { initial: [string, boolean][] }) {
  const [rows, setRows] = useState(initial);
  const list = useRef<HTMLUListElement>(null);
  const removal = useFocusAfterRemoval(list, () => document.getElementById('fallback'));
  return (
    <>
      <select id="fallback" aria-label="fallback" />
      <ul ref={list}>
        {rows.map(([key, deletable]) => (
          <li key={key} data-row-key={key}>
            {deletable && (
              <button
                data-action="delete"
                onClick={(e) => {
                  removal.opened(e.currentTarget);
                  // The row goes while the button has the focus, then the confirmation closes.
                  setRows((all) => all.filter(([k]) => k !== key));
                  queueMicrotask(() => removal.closed(new Event('close')));
                }}
              >
                {`Usuń ${key}`}
              </button>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}

afterEach(() => cleanup());

it.each([
  ['to the next row that has the button when the row in its place has none', [['a', true], ['b', true], ['c', false], ['d', true]], 'b', 'Usuń d'],
  ['up the list when no row below has one', [['a', true], ['b', true], ['c', false]], 'b', 'Usuń a'],
  ['to the list’s own control when no row has one', [['a', false], ['b', true], ['c', false]], 'b', 'fallback'],
] as [string, [string, boolean][], string, string][])('after a removal the focus goes %s', async (_case, rows, removed, expected) => {
  render(<List initial={rows} />);
  const button = screen.getByRole('button', { name: `Usuń ${removed}` });
  button.focus();
  fireEvent.click(button);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const active = document.activeElement as HTMLElement | null;
  expect(active?.getAttribute('aria-label') ?? active?.textContent).toBe(expected);
});
