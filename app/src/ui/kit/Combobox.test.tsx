// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Combobox, type ComboboxOption } from './Combobox';

const OPTIONS: ComboboxOption[] = [
  { value: 'CDR.WA', label: 'CD Projekt', title: 'CD Projekt SA', type: 'Akcje', description: 'GPW' },
  { value: 'VWCE.DE', label: 'Vanguard FTSE All-World', type: 'ETF' },
  { value: 'PKO.WA', label: 'PKO Bank Polski' },
];

function Harness({ onValue, ...props }: Partial<Parameters<typeof Combobox>[0]> & { onValue?: (v: string) => void }) {
  const [value, setValue] = useState(props.value ?? '');
  return (
    <>
      <Combobox
        options={OPTIONS}
        {...props}
        value={value}
        onChange={(v) => {
          setValue(v);
          onValue?.(v);
        }}
      />
      <button type="button">elsewhere</button>
    </>
  );
}

const input = () => screen.getByRole('combobox');
const options = () => screen.queryAllByRole('option');
const listOpen = () => screen.queryByRole('listbox') !== null;
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const key = (element: Element, name: string) => fireEvent.keyDown(element, { key: name });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Combobox', () => {
  it('opens on focus, filters by label or value ignoring case, and passes free text on', () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} showCount />);
    act(() => input().focus());
    expect(options()).toHaveLength(3);
    fireEvent.change(input(), { target: { value: 'wa' } });
    expect(onValue).toHaveBeenLastCalledWith('wa');
    // Found by value (CDR.WA, PKO.WA) although no label holds "wa".
    expect(options().map((o) => o.textContent)).toEqual(['CD Projekt SAAkcjeCDR.WAGPW', 'PKO.WA']);
    expect(screen.getByText('Wyniki (2)')).toBeTruthy();
    fireEvent.change(input(), { target: { value: 'bank' } });
    expect(options().map((o) => o.textContent)).toEqual(['PKO.WA']);
  });

  it('picks an option on click without losing the field’s focus, and closes', () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    act(() => input().focus());
    const option = options()[1]!;
    // Pressing an option must not move the focus (which would schedule a close).
    expect(fireEvent.mouseDown(option)).toBe(false);
    fireEvent.click(option);
    expect(onValue).toHaveBeenLastCalledWith('VWCE.DE');
    expect((input() as HTMLInputElement).value).toBe('VWCE.DE');
    expect(listOpen()).toBe(false);
    expect(document.activeElement).toBe(input());
  });

  it('closes 300 ms after the focus leaves, and a focus in between keeps it open', () => {
    render(<Harness />);
    act(() => input().focus());
    act(() => screen.getByText('elsewhere').focus());
    wait(299);
    expect(listOpen()).toBe(true);
    act(() => input().focus());
    wait(1000);
    expect(listOpen()).toBe(true);
    act(() => screen.getByText('elsewhere').focus());
    wait(300);
    expect(listOpen()).toBe(false);
  });

  it('keeps the list open while the keyboard moves through it, and picks with it', () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    act(() => input().focus());
    key(input(), 'ArrowDown');
    expect(document.activeElement).toBe(options()[0]);
    wait(1000);
    expect(listOpen()).toBe(true);
    key(options()[0]!, 'ArrowDown');
    expect(document.activeElement).toBe(options()[1]);
    key(options()[1]!, 'ArrowUp');
    key(options()[0]!, 'ArrowUp');
    expect(document.activeElement).toBe(input());
    key(input(), 'ArrowDown');
    key(options()[0]!, 'ArrowDown');
    fireEvent.click(document.activeElement!);
    expect(onValue).toHaveBeenLastCalledWith('VWCE.DE');
    expect(listOpen()).toBe(false);
    expect(document.activeElement).toBe(input());
  });

  it('closes when the focus leaves from inside the list, and on Escape', () => {
    render(<Harness />);
    act(() => input().focus());
    key(input(), 'ArrowDown');
    act(() => screen.getByText('elsewhere').focus());
    wait(300);
    expect(listOpen()).toBe(false);

    act(() => input().focus());
    expect(listOpen()).toBe(true);
    key(input(), 'Escape');
    expect(listOpen()).toBe(false);
    key(input(), 'ArrowDown');
    expect(document.activeElement).toBe(input());
  });

  it.each([
    ['text without a match', 'zzz', 'Brak wyników', 'Brak wyników'],
    ['empty text and no options', '', 'Brak wyników', null],
    ['no empty message', 'zzz', '', null],
  ])('with %s', (_case, typed, emptyMessage, expected) => {
    render(<Harness options={typed ? OPTIONS : []} emptyMessage={emptyMessage} />);
    act(() => input().focus());
    if (typed) fireEvent.change(input(), { target: { value: typed } });
    expect(listOpen()).toBe(false);
    expect(expected === null ? null : screen.getByText(expected).textContent).toBe(expected);
    if (expected === null) expect(screen.queryByText('Brak wyników')).toBeNull();
    // Said as well as shown: a screen reader hears that the typed text found nothing.
    expect(screen.getByRole('status').textContent).toBe(expected ?? '');
  });

  it('shows every option in order without filtering, and follows a new value from outside', () => {
    const { rerender } = render(
      <Combobox options={OPTIONS} value="PKO" onChange={() => {}} filterOptions={false} />,
    );
    act(() => input().focus());
    expect(options()).toHaveLength(3);
    rerender(<Combobox options={OPTIONS} value="CDR.WA" onChange={() => {}} filterOptions={false} />);
    expect((input() as HTMLInputElement).value).toBe('CDR.WA');
  });
});
