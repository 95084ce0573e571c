// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type UnlockResult, type UnlockScreenProps, UnlockScreen } from './UnlockScreen';

afterEach(cleanup);

function renderScreen(overrides: Partial<UnlockScreenProps> = {}) {
  const props: UnlockScreenProps = {
    initialState: 'locked',
    onSubmitPassword: vi.fn(async (): Promise<UnlockResult> => 'ok'),
    onSubmitRecoveryKey: vi.fn(async (): Promise<UnlockResult> => 'ok'),
    onSetNewPassword: vi.fn(async () => {}),
    onReset: vi.fn(async () => {}),
    ...overrides,
  };
  render(<UnlockScreen {...props} />);
  return props;
}

const byId = (id: string) => screen.getByTestId(id);
const queryId = (id: string) => screen.queryByTestId(id);
const type = (id: string, value: string) => fireEvent.change(byId(id), { target: { value } });
const click = async (id: string) => {
  await act(async () => {
    fireEvent.click(byId(id));
  });
};
const errorText = () => queryId('unlock-error')?.textContent ?? null;

describe('the unlock screen', () => {
  it('empties the field after a wrong password and keeps the button off until something is typed', async () => {
    const props = renderScreen({ onSubmitPassword: vi.fn(async (): Promise<UnlockResult> => 'wrong') });
    expect((byId('unlock-submit-btn') as HTMLButtonElement).disabled).toBe(true);
    type('unlock-password-input', 'zle haslo');
    await click('unlock-submit-btn');
    expect(props.onSubmitPassword).toHaveBeenCalledWith('zle haslo');
    expect(errorText()).toBe('Nieprawidłowe hasło');
    expect(screen.getByRole('alert').textContent).toBe('Nieprawidłowe hasło');
    expect((byId('unlock-password-input') as HTMLInputElement).value).toBe('');
    expect((byId('unlock-submit-btn') as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['wrong', 'Ten klucz odzyskiwania nie pasuje do danych'],
    ['invalid', 'Nieprawidłowy format klucza odzyskiwania (8 grup po 4 znaki)'],
  ] as const)('a recovery answer %s shows its message and keeps the typed key', async (answer, message) => {
    renderScreen({ onSubmitRecoveryKey: vi.fn(async (): Promise<UnlockResult> => answer) });
    await click('unlock-forgot-btn');
    type('unlock-recovery-input', 'ABCD-EFGH');
    await click('unlock-recovery-submit-btn');
    expect(errorText()).toBe(message);
    expect((byId('unlock-recovery-input') as HTMLInputElement).value).toBe('ABCD-EFGH');
    // Going back clears the error and the typed key.
    fireEvent.click(screen.getByRole('button', { name: 'Wróć do hasła' }));
    expect(errorText()).toBeNull();
    await click('unlock-forgot-btn');
    expect((byId('unlock-recovery-input') as HTMLInputElement).value).toBe('');
  });

  describe('an answer that arrives after the user has switched to the other form', () => {
    /** An answer held back until `settle` is called, as a slow key derivation holds it. */
    function heldAnswer() {
      let settle: (result: UnlockResult) => void = () => {};
      const answer = vi.fn(() => new Promise<UnlockResult>((resolve) => (settle = resolve)));
      return { answer, settle: (result: UnlockResult) => act(async () => settle(result)) };
    }

    it('shows no message of the form that was left, and leaves what was typed since', async () => {
      const password = heldAnswer();
      renderScreen({ onSubmitPassword: password.answer });
      type('unlock-password-input', 'zle haslo');
      await click('unlock-submit-btn');
      await click('unlock-forgot-btn');
      type('unlock-recovery-input', 'ABCD');
      await password.settle('wrong');
      expect(errorText()).toBeNull();
      expect((byId('unlock-recovery-input') as HTMLInputElement).value).toBe('ABCD');

      const key = heldAnswer();
      cleanup();
      renderScreen({ onSubmitRecoveryKey: key.answer });
      await click('unlock-forgot-btn');
      type('unlock-recovery-input', 'ABCD');
      await click('unlock-recovery-submit-btn');
      fireEvent.click(screen.getByRole('button', { name: 'Wróć do hasła' }));
      type('unlock-password-input', 'nowa próba');
      await key.settle('invalid');
      expect(errorText()).toBeNull();
      expect((byId('unlock-password-input') as HTMLInputElement).value).toBe('nowa próba');
    });

    it('still follows a key that opened the data to the new password', async () => {
      const key = heldAnswer();
      renderScreen({ onSubmitRecoveryKey: key.answer });
      await click('unlock-forgot-btn');
      type('unlock-recovery-input', 'ABCD');
      await click('unlock-recovery-submit-btn');
      fireEvent.click(screen.getByRole('button', { name: 'Wróć do hasła' }));
      await key.settle('ok');
      expect(queryId('unlock-new-password-input')).not.toBeNull();
    });
  });

  it('after a good recovery key asks for a new password, checking both rules at once', async () => {
    const props = renderScreen();
    await click('unlock-forgot-btn');
    type('unlock-recovery-input', 'x');
    await click('unlock-recovery-submit-btn');
    expect(queryId('unlock-reset-btn')).toBeNull();
    type('unlock-new-password-input', 'krotkie1234');
    type('unlock-new-password-repeat-input', 'inne');
    await click('unlock-new-password-submit-btn');
    expect(screen.getByText('Hasło musi mieć co najmniej 12 znaków')).toBeTruthy();
    expect(screen.getByText('Hasła nie są takie same')).toBeTruthy();
    expect(props.onSetNewPassword).not.toHaveBeenCalled();
    // Editing a field takes its own message away; the other field keeps its one.
    type('unlock-new-password-input', 'krotkie1234😀');
    expect(screen.queryByText('Hasło musi mieć co najmniej 12 znaków')).toBeNull();
    expect(byId('unlock-new-password-input').getAttribute('aria-invalid')).toBeNull();
    expect(byId('unlock-new-password-repeat-input').getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByText('Hasła nie są takie same')).toBeTruthy();
    type('unlock-new-password-input', 'krotkie1234😀');
    type('unlock-new-password-repeat-input', 'krotkie1234😀');
    await click('unlock-new-password-submit-btn');
    expect(props.onSetNewPassword).toHaveBeenCalledWith('krotkie1234😀');
    expect(screen.queryByText('Hasło musi mieć co najmniej 12 znaków')).toBeNull();
  });

  it('reports a failure to set the new password and lets the user try again', async () => {
    renderScreen({ onSetNewPassword: vi.fn(async () => Promise.reject(new Error('disk'))) });
    await click('unlock-forgot-btn');
    type('unlock-recovery-input', 'x');
    await click('unlock-recovery-submit-btn');
    type('unlock-new-password-input', 'dobre hasło 2024');
    type('unlock-new-password-repeat-input', 'dobre hasło 2024');
    await click('unlock-new-password-submit-btn');
    expect(errorText()).toBe('Nie udało się zapisać nowego hasła. Spróbuj ponownie.');
    expect((byId('unlock-new-password-submit-btn') as HTMLButtonElement).disabled).toBe(false);
  });

  it('goes to the damaged mode on a damaged answer, and a thrown error shows the generic text', async () => {
    let answer: () => Promise<UnlockResult> = async () => Promise.reject(new Error('boom'));
    renderScreen({ onSubmitPassword: vi.fn(() => answer()) });
    type('unlock-password-input', 'cokolwiek');
    await click('unlock-submit-btn');
    expect(errorText()).toBe('Coś poszło nie tak. Odśwież stronę i spróbuj ponownie.');
    answer = async () => 'damaged';
    byId('unlock-submit-btn').focus();
    await click('unlock-submit-btn');
    expect(queryId('unlock-damaged')).not.toBeNull();
    expect(queryId('unlock-password-input')).toBeNull();
    expect(errorText()).toBeNull();
    // The button that had the focus is gone: the explanation takes it rather than the page's body.
    expect(document.activeElement).toBe(byId('unlock-damaged'));
  });

  it('cancelling the reset changes nothing; confirming calls the reset once', async () => {
    const props = renderScreen({ initialState: 'damaged' });
    await click('unlock-reset-btn');
    expect(screen.getByText('Zacząć od nowa?')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Anuluj' }));
    });
    expect(screen.queryByText('Zacząć od nowa?')).toBeNull();
    expect(props.onReset).not.toHaveBeenCalled();
    await click('unlock-reset-btn');
    await click('unlock-reset-confirm-btn');
    expect(props.onReset).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Zacząć od nowa?')).toBeNull();
  });

  it('shows a failed reset and closes the dialog', async () => {
    renderScreen({ onReset: vi.fn(async () => Promise.reject(new Error('x'))) });
    await click('unlock-reset-btn');
    await click('unlock-reset-confirm-btn');
    expect(screen.queryByText('Zacząć od nowa?')).toBeNull();
    expect(errorText()).toBe('Coś poszło nie tak. Odśwież stronę i spróbuj ponownie.');
  });

  it('for data of a newer version offers only a reload', () => {
    renderScreen({ initialState: 'unsupported' });
    expect(byId('unlock-unsupported').textContent).toContain('Dane zapisała nowsza wersja Vexilora — odśwież stronę.');
    expect(queryId('unlock-reset-btn')).toBeNull();
    expect(queryId('unlock-reload-btn')).not.toBeNull();
  });
});
