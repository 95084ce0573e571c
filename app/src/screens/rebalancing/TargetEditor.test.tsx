// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import type { WriteResult } from '../../lib/rebalancing/rebalancing';
import { AvailabilityMatrix } from './AvailabilityMatrix';
import { TargetEditor } from './TargetEditor';

type Strategy = ReturnType<typeof useRebalancingStrategy>;

const ok = (): Promise<WriteResult> => Promise.resolve({ success: true });

function strategyWith(overrides: Partial<Strategy> = {}): Strategy {
  return {
    strategy: null,
    targets: [{ strategyId: 's', ticker: 'AAA', targetPct: '12.5', displayOrder: 0 }],
    availability: new Set<string>(),
    catalog: [
      { ticker: 'AAA', name: 'Spółka AAA', type: 'STOCK' },
      { ticker: 'BBB', name: 'Spółka BBB', type: 'STOCK' },
    ],
    sum: { total: '12.5', status: 'under', diff: '87.5' },
    loading: false,
    error: null,
    loadError: null,
    addTarget: vi.fn(ok),
    setTargetPct: vi.fn(ok),
    moveTarget: vi.fn(ok),
    removeTarget: vi.fn(ok),
    setAvailable: vi.fn(ok),
    copyAvailability: vi.fn(ok),
    ...overrides,
  };
}

const WEIGHTS = { targets: {}, outside: [], outsideTotal: null, held: [] };

afterEach(cleanup);

describe('TargetEditor', () => {
  it('saves a changed percentage on leaving the field and restores the stored one after a refusal', async () => {
    const refusals: WriteResult[] = [{ success: false, error: 'Cel nie może przekraczać 100%' }, { success: false, error: '' }];
    const setTargetPct = vi.fn((): Promise<WriteResult> => Promise.resolve(refusals.shift() ?? { success: true }));
    render(<TargetEditor strategy={strategyWith({ setTargetPct })} weights={WEIGHTS} />);
    const field = screen.getByLabelText<HTMLInputElement>('Cel dla AAA (%)');
    expect(field.value).toBe('12,5');

    // The stored value typed again (spaces around it) is no change.
    fireEvent.change(field, { target: { value: ' 12,5 ' } });
    fireEvent.blur(field);
    expect(setTargetPct).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: '120' } });
    fireEvent.blur(field);
    await screen.findByText('Cel nie może przekraczać 100%');
    expect(setTargetPct).toHaveBeenCalledWith('AAA', '120');
    expect(field.value).toBe('12,5');

    // A refusal without a message of its own gets the general one.
    fireEvent.change(field, { target: { value: '13' } });
    fireEvent.blur(field);
    await screen.findByText('Błąd zapisu');
    expect(field.value).toBe('12,5');
  });

  it('adds only a listed candidate, then clears the picker; names and the sum read as the catalogue says', async () => {
    const strategy = strategyWith({
      targets: [{ strategyId: 's', ticker: 'ZZZ', targetPct: '100', displayOrder: 0 }],
      sum: { total: '100', status: 'complete', diff: '0' },
    });
    render(<TargetEditor strategy={strategy} weights={WEIGHTS} />);
    expect(screen.getByText('brak w Vexilorze')).toBeTruthy();
    expect(screen.getByTestId('target-sum').textContent).toBe('Razem: 100%Suma 100%');
    const picker = screen.getByLabelText<HTMLInputElement>('Instrument do strategii');
    const add = screen.getByRole<HTMLButtonElement>('button', { name: 'Dodaj' });
    fireEvent.change(picker, { target: { value: 'ZZZ' } });
    expect(add.disabled).toBe(true);
    fireEvent.change(picker, { target: { value: 'BBB' } });
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await waitFor(() => expect(picker.value).toBe(''));
    expect(strategy.addTarget).toHaveBeenCalledWith('BBB');
  });

  it('shows the shortfall and the surplus in points with a no-break space', () => {
    const { rerender } = render(<TargetEditor strategy={strategyWith()} weights={WEIGHTS} />);
    const sum = () => screen.getByTestId('target-sum').textContent;
    expect(sum()).toBe('Razem: 12,5%Brakuje 87,5\u00a0pp');
    rerender(
      <TargetEditor strategy={strategyWith({ sum: { total: '110', status: 'over', diff: '10' } })} weights={WEIGHTS} />,
    );
    expect(sum()).toBe('Razem: 110%Nadwyżka 10\u00a0pp');
  });

  // A refused write is announced where it is shown: the keyboard has left the field (a percentage is
  // saved on leaving it) or stays on a button, so a message that only appears would go unheard.
  const refused = (): Promise<WriteResult> => Promise.resolve({ success: false, error: 'Odmowa zapisu' });
  const TWO_TARGETS = [
    { strategyId: 's', ticker: 'AAA', targetPct: '50', displayOrder: 0 },
    { strategyId: 's', ticker: 'BBB', targetPct: '50', displayOrder: 1 },
  ];
  const ACCOUNTS = [
    { id: 'a1', name: 'Konto 1', institution: 'Bank', type: 'REGULAR' as const },
    { id: 'a2', name: 'Konto 2', institution: 'Bank', type: 'IKE' as const },
  ];
  it.each([
    ['a percentage', { setTargetPct: vi.fn(refused) }, () => {
      const field = screen.getByLabelText('Cel dla AAA (%)');
      fireEvent.change(field, { target: { value: '40' } });
      fireEvent.blur(field);
    }],
    ['a move', { moveTarget: vi.fn(refused) }, () => fireEvent.click(screen.getByRole('button', { name: 'Przesuń AAA w dół' }))],
    ['a removal', { removeTarget: vi.fn(refused) }, () => fireEvent.click(screen.getByRole('button', { name: 'Usuń AAA' }))],
    ['an addition', { addTarget: vi.fn(refused), targets: TWO_TARGETS.slice(0, 1) }, () => {
      fireEvent.change(screen.getByLabelText('Instrument do strategii'), { target: { value: 'BBB' } });
      fireEvent.click(screen.getByRole('button', { name: 'Dodaj' }));
    }],
    ['an availability', { setAvailable: vi.fn(refused) }, () => fireEvent.click(screen.getByLabelText('AAA — Konto 1'))],
    ['a copied availability', { copyAvailability: vi.fn(refused) }, () => {
      fireEvent.change(screen.getByLabelText('Skopiuj dostępność na Konto 1'), { target: { value: 'a2' } });
      fireEvent.click(screen.getByRole('button', { name: 'Skopiuj' }));
    }],
  ] as const)('announces %s that was refused', async (_, overrides, act) => {
    const strategy = strategyWith({ targets: TWO_TARGETS, ...overrides });
    render(
      <>
        <TargetEditor strategy={strategy} weights={WEIGHTS} />
        <AvailabilityMatrix strategy={strategy} accounts={ACCOUNTS} />
      </>,
    );
    act();
    const message = await screen.findByText('Odmowa zapisu');
    expect(message.closest('[role="alert"]')).not.toBeNull();
  });
});
