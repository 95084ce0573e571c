// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const mocks = vi.hoisted(() => ({
  enableProtection: vi.fn(async (_: { password: string; recoveryKey: Uint8Array }) => {}),
  saveFile: vi.fn(async (_name: string, _content: string, _type?: string) => {}),
}));

vi.mock('../../lib/db/protection', () => ({
  enableProtection: mocks.enableProtection,
  disableProtection: vi.fn(),
  changePassword: vi.fn(),
  getProtectionStatus: () => ({ enabled: false, available: true, mustSetNewPassword: false }),
}));
vi.mock('../../lib/platform/platform', async (original) => {
  const actual = await original<typeof import('../../lib/platform/platform')>();
  return { ...actual, platform: { ...actual.platform, saveFile: mocks.saveFile } };
});

const { EnableProtectionWizard } = await import('./ProtectionDialogs');
const { SaveCancelledError } = await import('../../lib/platform/platform');

function Wizard() {
  const [step, setStep] = useState<'backup' | 'password' | 'recovery' | 'done'>('password');
  return <EnableProtectionWizard step={step} onStepChange={setStep} onBusyChange={() => {}} onClose={() => {}} />;
}

const PASSWORD = 'dobre hasło główne';
const clipboard = { writeText: vi.fn(async (_: string) => {}) };

beforeEach(() => {
  mocks.enableProtection.mockReset();
  mocks.saveFile.mockReset();
  clipboard.writeText.mockReset();
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
});
afterEach(cleanup);

async function toRecoveryStep(): Promise<string> {
  render(<Wizard />);
  fireEvent.change(screen.getByLabelText('Hasło główne (co najmniej 12 znaków)'), { target: { value: PASSWORD } });
  fireEvent.change(screen.getByLabelText('Powtórz hasło'), { target: { value: PASSWORD } });
  await act(async () => {
    fireEvent.click(screen.getByTestId('protection-next-btn'));
  });
  return screen.getByTestId('recovery-key-display').textContent ?? '';
}

const press = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

describe('the enable wizard’s recovery step', () => {
  it('copies the key, and tells plainly when copying fails', async () => {
    const key = await toRecoveryStep();
    await press('Kopiuj');
    expect(clipboard.writeText).toHaveBeenCalledWith(key);
    expect(screen.getByRole('button', { name: 'Skopiowano' })).toBeTruthy();
    clipboard.writeText.mockRejectedValueOnce(new Error('denied'));
    await press('Skopiowano');
    expect(alertText()).toBe('Nie udało się skopiować — przepisz klucz ręcznie lub pobierz plik .txt.');
  });

  it('saves the key file through the platform; a cancelled save shows nothing, another failure says so', async () => {
    const key = await toRecoveryStep();
    await press('Pobierz .txt');
    const [name, content, type] = mocks.saveFile.mock.calls[0]!;
    expect([name, type]).toEqual(['vexilor-klucz-odzyskiwania.txt', 'text/plain;charset=utf-8']);
    expect(content.split('\n')[2]).toBe(key);
    mocks.saveFile.mockRejectedValueOnce(new SaveCancelledError());
    await press('Pobierz .txt');
    expect(alertText()).toBeNull();
    mocks.saveFile.mockRejectedValueOnce(new Error('disk full'));
    await press('Pobierz .txt');
    expect(alertText()).toBe('Nie udało się pobrać pliku — skopiuj lub przepisz klucz ręcznie.');
  });

  it('enables only once the box is ticked; a failure keeps the key shown, success forgets it', async () => {
    const key = await toRecoveryStep();
    const enable = screen.getByRole('button', { name: 'Włącz ochronę' }) as HTMLButtonElement;
    expect(enable.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Zapisałem klucz odzyskiwania w bezpiecznym miejscu'));
    mocks.enableProtection.mockRejectedValueOnce(new Error('quota'));
    await press('Włącz ochronę');
    expect(alertText()).toBe('Nie udało się włączyć ochrony. Dane pozostały bez zmian — spróbuj ponownie.');
    expect(screen.getByTestId('recovery-key-display').textContent).toBe(key);
    await press('Włącz ochronę');
    const [{ password, recoveryKey }] = mocks.enableProtection.mock.calls[1]!;
    expect(password).toBe(PASSWORD);
    expect(recoveryKey).toHaveLength(20);
    expect(screen.queryByTestId('recovery-key-display')).toBeNull();
    expect(screen.getByTestId('enable-protection-done')).toBeTruthy();
  });
});
