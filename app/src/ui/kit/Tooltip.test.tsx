// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { InfoTooltip } from './Tooltip';

afterEach(cleanup);

const tooltipShown = () => document.querySelector('[data-slot="tooltip-content"]') !== null;

it('opens and closes an info tooltip by tap, and a finger leaving the trigger keeps it open', async () => {
  render(<InfoTooltip content="jak rosły same inwestycje">Czym są TWR i MWR</InfoTooltip>);
  const trigger = screen.getByRole('button', { name: 'Czym są TWR i MWR' });
  // A pointer's click counts its presses (`detail`); the keyboard's click has none.
  const tap = async () => {
    await act(async () => {
      fireEvent.pointerDown(trigger, { pointerType: 'touch' });
      fireEvent.pointerUp(document, { pointerType: 'touch' });
      fireEvent.click(trigger, { detail: 1 });
    });
  };
  await tap();
  expect(tooltipShown()).toBe(true);
  await act(async () => fireEvent.pointerLeave(trigger, { pointerType: 'touch' }));
  expect(tooltipShown()).toBe(true);
  await tap();
  expect(tooltipShown()).toBe(false);

  // A click toggles from the state at the moment the pointer went down.
  await act(async () => trigger.focus());
  expect(tooltipShown()).toBe(true);
  await act(async () => {
    fireEvent.pointerDown(trigger, { pointerType: 'mouse' });
    fireEvent.click(trigger, { detail: 1 });
  });
  expect(tooltipShown()).toBe(false);
  await act(async () => fireEvent.pointerLeave(trigger, { pointerType: 'mouse' }));
});

it('toggles an info tooltip from the keyboard, from the state it has at the key press', async () => {
  render(<InfoTooltip content="jak rosły same inwestycje">Czym są TWR i MWR</InfoTooltip>);
  const trigger = screen.getByRole('button', { name: 'Czym są TWR i MWR' });
  // Enter or Space on a button is a click with no pointer before it.
  const press = () => act(async () => fireEvent.click(trigger, { detail: 0 }));
  await act(async () => trigger.focus());
  expect(tooltipShown()).toBe(true);
  await press();
  expect(tooltipShown()).toBe(false);
  await press();
  expect(tooltipShown()).toBe(true);
  await press();
  expect(tooltipShown()).toBe(false);
});
