// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/db/protection', () => ({
  enableProtection: vi.fn(),
  disableProtection: vi.fn(),
  changePassword: vi.fn(),
  unlockWithPassword: vi.fn(),
  unlockWithRecoveryKey: vi.fn(),
  setPasswordAfterRecovery: vi.fn(),
  getProtectionStatus: () => ({ enabled: true, available: true, mustSetNewPassword: false }),
}));

const { ChangePasswordForm, EnableProtectionWizard } = await import('./ProtectionDialogs');
const { UnlockScreen } = await import('./UnlockScreen');

afterEach(cleanup);

const GOOD = 'dobre hasło główne';

/** Each form that sets a new password: how to show it, its two fields and its submit button. */
const FORMS = [
  {
    name: 'the wizard’s password step',
    show: async () => {
      render(<EnableProtectionWizard step="password" onStepChange={() => {}} onBusyChange={() => {}} onClose={() => {}} />);
    },
    password: 'Hasło główne (co najmniej 12 znaków)',
    repeat: 'Powtórz hasło',
    submit: () => screen.getByTestId('protection-next-btn'),
  },
  {
    name: 'the unlock screen after a good recovery key',
    show: async () => {
      render(
        <UnlockScreen
          initialState="locked"
          onSubmitPassword={async () => 'ok'}
          onSubmitRecoveryKey={async () => 'ok'}
          onSetNewPassword={async () => {}}
          onReset={async () => {}}
        />,
      );
      fireEvent.click(screen.getByTestId('unlock-forgot-btn'));
      fireEvent.change(screen.getByTestId('unlock-recovery-input'), { target: { value: 'x' } });
      await act(async () => {
        fireEvent.click(screen.getByTestId('unlock-recovery-submit-btn'));
      });
    },
    password: 'Nowe hasło (co najmniej 12 znaków)',
    repeat: 'Powtórz nowe hasło',
    submit: () => screen.getByTestId('unlock-new-password-submit-btn'),
  },
  {
    name: 'changing the password',
    show: async () => {
      render(<ChangePasswordForm onBusyChange={() => {}} onClose={() => {}} />);
      fireEvent.change(screen.getByLabelText('Obecne hasło'), { target: { value: 'obecne hasło' } });
    },
    password: 'Nowe hasło (co najmniej 12 znaków)',
    repeat: 'Powtórz nowe hasło',
    submit: () => screen.getByTestId('change-password-submit-btn'),
  },
] as const;

describe.each(FORMS)('$name', (form) => {
  it.each([
    ['krótkie', 'inne', 'password'],
    [GOOD, `${GOOD} `, 'repeat'],
  ] as const)('a refused pair (%s / %s) gives the focus to the first field with a message', async (password, repeat, field) => {
    await form.show();
    fireEvent.change(screen.getByLabelText(form.password), { target: { value: password } });
    fireEvent.change(screen.getByLabelText(form.repeat), { target: { value: repeat } });
    const invalid = screen.getByLabelText(field === 'password' ? form.password : form.repeat);
    // What a screen reader reads as the field takes the focus: the message must already describe it.
    let describedOnFocus = '';
    invalid.addEventListener('focus', () => {
      const ids = invalid.getAttribute('aria-describedby')?.split(' ') ?? [];
      describedOnFocus = ids.map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
    });
    const submit = form.submit();
    submit.focus();
    await act(async () => {
      fireEvent.click(submit);
    });
    expect(document.activeElement).toBe(invalid);
    expect(describedOnFocus).toBe(field === 'password' ? 'Hasło musi mieć co najmniej 12 znaków' : 'Hasła nie są takie same');
  });
});
