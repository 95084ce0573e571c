import { useId, useState } from 'react';
import { SHEETS_HOST } from '../../../config';
import { USAGE_TEXT_MAX, sendFeedback, type SubmitResult } from '../../../lib/usage/usage';
import { Button } from '../../../ui/kit/Button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../../ui/kit/Dialog';
import { Label } from '../../../ui/kit/Label';
import { useRefocus } from '../../../ui/useRefocus';

export const FEEDBACK_RESULT_TEXTS: Record<SubmitResult, string> = {
  sent: 'Dziękuję! Wiadomość wysłana.',
  queued: 'Brak połączenia — wyślemy, gdy wrócisz online.',
  invalid: `Wiadomość może mieć najwyżej ${USAGE_TEXT_MAX} znaków.`,
};

/** Free-text feedback to the maker, sent anonymously through the web form. */
export function FeedbackForm() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<SubmitResult | null>(null);
  const textId = useId();
  // The send button is disabled while sending, which drops its focus: it comes back on the text when
  // that stays, else on the button that replaced the send button.
  const [textRef, refocusText] = useRefocus<HTMLTextAreaElement>();
  const [closeRef, refocusClose] = useRefocus<HTMLButtonElement>();

  const openDialog = () => {
    setResult(null);
    setOpen(true);
  };
  const send = async () => {
    setSending(true);
    try {
      const answer = await sendFeedback(text);
      setResult(answer);
      if (answer === 'invalid') refocusText();
      else {
        setText('');
        refocusClose();
      }
    } finally {
      setSending(false);
    }
  };
  const done = result === 'sent' || result === 'queued';

  return (
    <div className="flex flex-col gap-3">
      <p className="text-sm text-muted-foreground">
        Uwagi, błędy, pomysły — wiadomość trafia anonimowo do formularza Google autora.
      </p>
      <div>
        <Button variant="outline" data-testid="feedback-open" onClick={openDialog}>
          Napisz do autora
        </Button>
      </div>
      {/*
        The dialog stays while its message is on the way: the answer clears the text and replaces the form,
        so in a dialog closed and opened again meanwhile it would wipe a new draft and report it as sent.
      */}
      <Dialog open={open} onOpenChange={(next) => !sending && setOpen(next)}>
        <DialogContent className="sm:max-w-lg" showCloseButton={!sending}>
          <DialogHeader>
            <DialogTitle>Napisz do autora</DialogTitle>
            <DialogDescription>
              Wiadomość idzie anonimowo do formularza Google autora ({SHEETS_HOST}), razem z wersją aplikacji. Jeśli
              chcesz odpowiedzi, dopisz kontakt.
            </DialogDescription>
          </DialogHeader>
          {done ? (
            <>
              <p role="status" data-testid="feedback-result">
                {FEEDBACK_RESULT_TEXTS[result]}
              </p>
              <DialogFooter>
                <Button data-testid="feedback-close" ref={closeRef} onClick={() => setOpen(false)}>
                  Zamknij
                </Button>
              </DialogFooter>
            </>
          ) : (
            <>
              <div className="flex flex-col gap-1.5">
                <Label htmlFor={textId}>Wiadomość</Label>
                <textarea
                  id={textId}
                  ref={textRef}
                  rows={5}
                  maxLength={USAGE_TEXT_MAX}
                  value={text}
                  onChange={(e) => setText(e.target.value)}
                  className="rounded-md border border-input bg-background px-3 py-2 text-sm"
                />
                {result === 'invalid' && (
                  <p role="alert" className="text-sm text-destructive">
                    {FEEDBACK_RESULT_TEXTS.invalid}
                  </p>
                )}
              </div>
              <DialogFooter>
                <Button data-testid="feedback-send" disabled={sending || text.trim() === ''} onClick={() => void send()}>
                  Wyślij
                </Button>
              </DialogFooter>
            </>
          )}
        </DialogContent>
      </Dialog>
    </div>
  );
}
