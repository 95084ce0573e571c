// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WrongSecretError } from '../../lib/protection/errors';

const state = vi.hoisted(() => ({
  protection: { enabled: false, available: true, mustSetNewPassword: false },
  saves: [] as { password?: string }[],
  fail: null as Error | null,
  calls: 0,
}));
vi.mock('../protection/useProtectionStatus', () => ({ useProtectionStatus: () => state.protection }));
vi.mock('../../lib/backup/backup', () => ({
  saveBackupFile: async (password?: string) => {
    state.calls++;
    if (state.fail) throw state.fail;
    state.saves.push(password === undefined ? {} : { password });
  },
}));

const { BackupExportForm } = await import('./BackupExportDialog');
const { setBackupEncryption } = await import('./backupEncryption');
const { SaveCancelledError } = await import('../../lib/platform/platform');

const verifyPassword = vi.fn(async (password: string) => {
  if (password !== 'dobre hasło') throw new WrongSecretError();
});

beforeEach(() => {
  Object.assign(state, { saves: [], fail: null, calls: 0 });
  state.protection = { enabled: false, available: true, mustSetNewPassword: false };
  setBackupEncryption({ verifyPassword, loadDecryptToolHtml: async () => '' });
});
afterEach(() => {
  cleanup();
  setBackupEncryption(null);
});

const submit = () => fireEvent.click(screen.getByRole('button', { name: 'Pobierz kopię zapasową' }));

describe('the backup form', () => {
  it('with protection off: the box unticked and disabled, a plain backup', async () => {
    const downloaded = vi.fn();
    render(<BackupExportForm showEncryptionOption onDownloaded={downloaded} />);
    const box = screen.getByLabelText<HTMLInputElement>('Chroń hasłem głównym');
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(true);
    screen.getByText('Dostępne po włączeniu ochrony hasłem (Bezpieczeństwo)');
    submit();
    await waitFor(() => expect(downloaded).toHaveBeenCalledOnce());
    expect(state.saves).toEqual([{}]);
  });

  it('with protection on: asks for the master password, clears a wrong one, encrypts with the right one', async () => {
    state.protection = { enabled: true, available: true, mustSetNewPassword: false };
    const downloaded = vi.fn();
    render(<BackupExportForm showEncryptionOption onDownloaded={downloaded} />);
    expect(screen.getByLabelText<HTMLInputElement>('Chroń hasłem głównym').checked).toBe(true);
    submit();
    await screen.findByText('Wpisz hasło');
    const field = screen.getByLabelText<HTMLInputElement>('Hasło główne');
    fireEvent.change(field, { target: { value: 'złe' } });
    submit();
    await screen.findByText('Nieprawidłowe hasło');
    expect(field.value).toBe('');
    // Refused before any backup is built.
    expect(state.calls).toBe(0);
    fireEvent.change(field, { target: { value: 'dobre hasło' } });
    submit();
    await waitFor(() => expect(downloaded).toHaveBeenCalledOnce());
    expect(state.saves).toEqual([{ password: 'dobre hasło' }]);
  });

  it('unticked with protection on: a plain backup without asking; a cancelled save shows nothing', async () => {
    state.protection = { enabled: true, available: true, mustSetNewPassword: false };
    const downloaded = vi.fn();
    render(<BackupExportForm showEncryptionOption onDownloaded={downloaded} />);
    fireEvent.click(screen.getByLabelText('Chroń hasłem głównym'));
    screen.getByText('Kopia nie jest szyfrowana — przechowuj ją w bezpiecznym miejscu.');
    state.fail = new SaveCancelledError();
    submit();
    await waitFor(() => expect(state.calls).toBe(1));
    await waitFor(() => expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Pobierz kopię zapasową' }).disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(downloaded).not.toHaveBeenCalled();
    state.fail = new Error('disk full');
    submit();
    await screen.findByText('Nie udało się przygotować kopii zapasowej. Spróbuj ponownie.');
  });
});
