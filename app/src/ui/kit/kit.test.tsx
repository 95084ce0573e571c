// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cn } from '../cn';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogTitle,
} from './AlertDialog';
import { Button } from './Button';
import { Input } from './Input';
import { LoadingPlaceholder } from './LoadingPlaceholder';
import { Select } from './Select';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the kit', () => {
  it('lets a caller’s class win over a conflicting default, except on the text input', () => {
    const hidden = Math.random() > 2;
    expect(cn('px-2 text-sm', hidden && 'hidden', { 'px-4': true })).toBe('text-sm px-4');
    render(
      <>
        <Button className="h-12">Zapisz</Button>
        <Input aria-label="Nazwa" className="h-12" />
      </>,
    );
    const button = screen.getByRole('button');
    expect(button.className.split(' ')).not.toContain('h-8');
    expect([button.dataset.slot, button.dataset.variant, button.dataset.size]).toEqual(['button', 'default', 'default']);
    expect(screen.getByLabelText('Nazwa').className.split(' ')).toEqual(expect.arrayContaining(['h-10', 'h-12']));
  });

  it('renders a link as a button through asChild', () => {
    render(
      <Button asChild variant="outline" size="sm">
        <a href="/settings">Ustawienia</a>
      </Button>,
    );
    const link = screen.getByRole('link');
    expect([link.dataset.variant, link.dataset.size]).toEqual(['outline', 'sm']);
  });

  it('calls a select’s blur handler 100 ms after the blur', () => {
    vi.useFakeTimers();
    const onBlur = vi.fn();
    render(
      <Select aria-label="Konto" onBlur={onBlur}>
        <option>Ogólne</option>
      </Select>,
    );
    fireEvent.blur(screen.getByLabelText('Konto'));
    act(() => vi.advanceTimersByTime(99));
    expect(onBlur).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onBlur).toHaveBeenCalledTimes(1);
  });

  it('labels the loading placeholder for screen readers', () => {
    render(<LoadingPlaceholder className="h-8" />);
    expect(screen.getByRole('progressbar').getAttribute('aria-label')).toBe('Ładowanie...');
  });

  it('keeps a confirmation open on a click outside and focuses its cancel button', async () => {
    const onOpenChange = vi.fn();
    render(
      <AlertDialog open onOpenChange={onOpenChange}>
        <AlertDialogContent>
          <AlertDialogTitle>Usuń operację</AlertDialogTitle>
          <AlertDialogDescription>Nie da się tego cofnąć.</AlertDialogDescription>
          <AlertDialogCancel>Anuluj</AlertDialogCancel>
          <AlertDialogAction variant="destructive">Usuń</AlertDialogAction>
        </AlertDialogContent>
      </AlertDialog>,
    );
    await act(async () => {});
    expect(document.activeElement?.textContent).toBe('Anuluj');
    expect(screen.getByText('Usuń').getAttribute('data-slot')).toBe('alert-dialog-action');
    const overlay = document.querySelector('[data-slot="alert-dialog-overlay"]')!;
    fireEvent.pointerDown(overlay);
    fireEvent.click(overlay);
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('ties a field’s error to the field, keeping its own description and the field itself as it appears', () => {
    const { rerender } = render(<Input aria-label="Kwota" aria-describedby="hint" defaultValue="12,x" />);
    const field = screen.getByLabelText('Kwota');
    field.focus();
    expect(field.getAttribute('aria-invalid')).toBeNull();
    expect(field.getAttribute('aria-describedby')).toBe('hint');

    rerender(<Input aria-label="Kwota" aria-describedby="hint" defaultValue="12,x" error="Podaj liczbę" />);
    expect(screen.getByLabelText('Kwota')).toBe(field);
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    const [hint, message] = field.getAttribute('aria-describedby')!.split(' ');
    expect(hint).toBe('hint');
    expect(document.getElementById(message ?? '')?.textContent).toBe('Podaj liczbę');
  });
});
