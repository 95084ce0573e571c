// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { InfoTooltip } from './Tooltip';

afterEach(cleanup);

const tooltipShown = () => document.querySelector('[data-slot="tooltip-content"]') !== null;

it('opens and closes an info tooltip by tap, and a finger leaving the trigger keeps it open', async () => {
  render(<InfoTooltip content="jak rosły same inwestycje">Czym są TWR i MWR</InfoTooltip>);
  const trigger = screen.getByRole('button', { name: 'Czym są TWR i MWR' });
  const tap = async () => {
    await act(async () => {
      fireEvent.pointerDown(trigger, { pointerType: 'touch' });
      fireEvent.pointerUp(document, { pointerType: 'touch' });
      fireEvent.click(trigger);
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
    fireEvent.click(trigger);
  });
  expect(tooltipShown()).toBe(false);
  await act(async () => fireEvent.pointerLeave(trigger, { pointerType: 'mouse' }));
});
