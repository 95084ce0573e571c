// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The post itself is the usage module's; here it answers when the test says so.
const pending: ((result: 'sent' | 'queued') => void)[] = [];
vi.mock('../../../lib/usage/usage', () => ({
  USAGE_TEXT_MAX: 2000,
  sendFeedback: () => new Promise((resolve) => pending.push(resolve)),
}));

const { FeedbackForm } = await import('./FeedbackForm');

afterEach(() => {
  cleanup();
  pending.length = 0;
});

describe('the feedback dialog', () => {
  it('stays open while its message is on the way, so a later draft is never wiped by the earlier answer', async () => {
    render(<FeedbackForm />);
    fireEvent.click(screen.getByTestId('feedback-open'));
    fireEvent.change(screen.getByLabelText('Wiadomość'), { target: { value: 'Pierwsza wiadomość' } });
    fireEvent.click(screen.getByTestId('feedback-send'));
    expect(pending).toHaveLength(1);

    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Zamknij' })).toBeNull();
    expect((screen.getByLabelText('Wiadomość') as HTMLTextAreaElement).value).toBe('Pierwsza wiadomość');

    await act(async () => pending[0]?.('sent'));
    expect(screen.getByTestId('feedback-result').textContent).toBe('Dziękuję! Wiadomość wysłana.');
    fireEvent.click(screen.getByTestId('feedback-close'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
