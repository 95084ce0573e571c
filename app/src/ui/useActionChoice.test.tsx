// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { useActionChoice } from './useActionChoice';

function Picker({ act }: { act: (value: string) => void }) {
  return (
    <select aria-label="dodaj" {...useActionChoice(act)}>
      <option value="">Dodaj…</option>
      <option value="a">A</option>
      <option value="b">B</option>
    </select>
  );
}

afterEach(cleanup);

it('acts on a pointer pick after a key that changed nothing (an arrow at the first option, a letter of no option)', () => {
  const act = vi.fn();
  render(<Picker act={act} />);
  const select = screen.getByLabelText<HTMLSelectElement>('dodaj');
  for (const key of ['ArrowUp', 'x']) {
    act.mockClear();
    fireEvent.keyDown(select, { key });
    fireEvent.pointerDown(select);
    fireEvent.change(select, { target: { value: 'b' } });
    expect(act).toHaveBeenCalledExactlyOnceWith('b');
    expect(select.value).toBe('');
  }
});

it('shows a choice stepped to with the arrow keys and acts on it only at Enter', () => {
  const act = vi.fn();
  render(<Picker act={act} />);
  const select = screen.getByLabelText<HTMLSelectElement>('dodaj');
  fireEvent.keyDown(select, { key: 'ArrowDown' });
  fireEvent.change(select, { target: { value: 'a' } });
  expect(act).not.toHaveBeenCalled();
  expect(select.value).toBe('a');
  fireEvent.keyDown(select, { key: 'Enter' });
  expect(act).toHaveBeenCalledExactlyOnceWith('a');
});
