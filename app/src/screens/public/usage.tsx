import { Star } from 'lucide-react';
import { useCallback, useEffect, useId, useState } from 'react';
import { DEMO_PATH } from '../../boot/paths';
import { onDbUpdated } from '../../lib/db/changes';
import {
  USAGE_REFRESH_MS,
  USAGE_TEXT_MAX,
  acceptUsageTerms,
  answerUsagePrompt,
  ensurePromptScheduled,
  flushUsageQueue,
  readUsageState,
  type SubmitResult,
} from '../../lib/usage/usage';
import { Button } from '../../ui/kit/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, useOpenedOnce } from '../../ui/kit/Dialog';
import { Label } from '../../ui/kit/Label';

/** The usage state of the application root: the terms gate and the periodic rating prompt. */
export interface UsageState {
  needsTerms: boolean;
  promptDue: boolean;
  nextOrdinal: number;
  accept(): Promise<void>;
  answerPrompt(answer: { rating?: number; text?: string }): Promise<SubmitResult>;
}

interface Decision {
  needsTerms: boolean;
  promptDue: boolean;
  nextOrdinal: number;
}
const SETTLED: Decision = { needsTerms: false, promptDue: false, nextOrdinal: 1 };

function readDecision(): Decision {
  const state = readUsageState(Date.now());
  return { needsTerms: state.needsTerms, promptDue: state.promptDue, nextOrdinal: state.promptOrdinal + 1 };
}

function initialDecision(): Decision {
  try {
    return readDecision();
  } catch {
    return SETTLED;
  }
}

export function useUsageState(): UsageState {
  const [decision, setDecision] = useState<Decision>(initialDecision);

  useEffect(() => {
    let live = true;
    const reread = () => {
      if (!live) return;
      try {
        const next = readDecision();
        setDecision((current) =>
          current.needsTerms === next.needsTerms &&
          current.promptDue === next.promptDue &&
          current.nextOrdinal === next.nextOrdinal
            ? current
            : next,
        );
      } catch {
        // A failed read keeps what was shown.
      }
    };
    ensurePromptScheduled(Date.now())
      .catch(() => {})
      .finally(reread);
    void flushUsageQueue();
    const online = () => void flushUsageQueue();
    window.addEventListener('online', online);
    const stopListening = onDbUpdated(reread);
    const timer = setInterval(reread, USAGE_REFRESH_MS);
    return () => {
      live = false;
      window.removeEventListener('online', online);
      stopListening();
      clearInterval(timer);
    };
  }, []);

  const accept = useCallback(async () => {
    await acceptUsageTerms(Date.now());
  }, []);
  const answerPrompt = useCallback(
    (answer: { rating?: number; text?: string }) => answerUsagePrompt(Date.now(), answer),
    [],
  );
  return { ...decision, accept, answerPrompt };
}

export function UsageTermsGate({ onAccept }: { onAccept: () => Promise<void> }) {
  const [accepting, setAccepting] = useState(false);
  const accept = async () => {
    setAccepting(true);
    try {
      await onAccept();
    } finally {
      setAccepting(false);
    }
  };
  // The gate stands in for the whole application: its content is the page's main landmark.
  return (
    <main className="flex min-h-dvh items-center justify-center px-[max(1rem,env(safe-area-inset-left))] pt-[max(1rem,env(safe-area-inset-top))] pb-[max(1rem,env(safe-area-inset-bottom))]">
      <div
        data-testid="usage-terms-gate"
        className="flex w-full max-w-lg flex-col gap-4 rounded-xl border bg-card p-6 text-card-foreground shadow-sm"
      >
        <h1 className="text-2xl font-bold">Witaj w Vexilorze 👋</h1>
        <p>Vexilor jest darmowy i nie używa ciasteczek.</p>
        <p>Twoje dane finansowe zostają tylko na tym urządzeniu.</p>
        <p>Autor zbiera jedynie całkowicie anonimowe statystyki użycia, kilka razy w roku.</p>
        <p>Klikając „Zgadzam się”, akceptujesz te warunki.</p>
        <p>Przyjemnego użytkowania!</p>
        <div className="flex flex-wrap gap-3">
          <Button data-testid="usage-terms-accept" disabled={accepting} onClick={() => void accept()}>
            Zgadzam się
          </Button>
          <Button
            variant="outline"
            data-testid="usage-terms-demo"
            disabled={accepting}
            onClick={() => window.location.assign(DEMO_PATH)}
          >
            Zobacz demo
          </Button>
        </div>
        <details data-testid="usage-terms-details" className="text-sm">
          <summary className="cursor-pointer font-medium">Co dokładnie jest wysyłane?</summary>
          <ul className="mt-2 flex list-disc flex-col gap-1 pl-5">
            <li>Po kliknięciu „Zgadzam się” — informacja, że ktoś zaczął korzystać z aplikacji, i jej wersja.</li>
            <li>
              Mniej więcej co 3–4 miesiące — krótkie pytanie „Jak Ci się podoba Vexilor?”: który to raz pytamy oraz
              ocena i komentarz, jeśli zechcesz je dodać.
            </li>
            <li>Gdy sam napiszesz do autora w Ustawieniach — Twoja wiadomość.</li>
          </ul>
          <p className="mt-2">
            Żadnych kwot, kont, aktywów ani identyfikatora. Dane trafiają do formularza Google autora, bez logowania do
            Google; jak przy każdym połączeniu, serwer na chwilę widzi adres IP. Każdą wysyłkę zobaczysz w Ustawienia →
            Konserwacja → Log zapytań.
          </p>
          <a href="/prywatnosc" target="_blank" rel="noopener noreferrer" className="text-primary underline">
            Polityka prywatności
          </a>
        </details>
      </div>
    </main>
  );
}

export interface UsagePromptProps {
  open: boolean;
  ordinal: number;
  onAnswer: UsageState['answerPrompt'];
}

/** The rating prompt over the routes while one is due; only sending closes it. */
export function UsagePrompt({ open, ordinal, onAnswer }: UsagePromptProps) {
  const [rating, setRating] = useState<number | null>(null);
  const [comment, setComment] = useState('');
  const [sending, setSending] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const commentId = useId();
  const joined = useOpenedOnce(open);

  const send = async () => {
    setSending(true);
    setInvalid(false);
    try {
      const result = await onAnswer({ ...(rating !== null ? { rating } : {}), ...(comment ? { text: comment } : {}) });
      if (result === 'invalid') {
        setInvalid(true);
      } else {
        setRating(null);
        setComment('');
      }
    } finally {
      setSending(false);
    }
  };

  const parts = [`odpowiedź nr ${ordinal}`, rating === null ? 'bez oceny' : `ocena ${rating}`];
  if (comment.trim()) parts.push('Twój komentarz');

  if (!joined) return null;
  return (
    <Dialog open={open}>
      <DialogContent
        data-testid="usage-prompt"
        showCloseButton={false}
        onEscapeKeyDown={(e) => e.preventDefault()}
        onPointerDownOutside={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>Jak Ci się podoba Vexilor?</DialogTitle>
          <DialogDescription>Ocena i komentarz są opcjonalne — możesz od razu kliknąć „Wyślij”.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          <div className="flex flex-wrap items-center gap-2">
            <div role="group" aria-label="Ocena" className="flex gap-1">
              {[1, 2, 3, 4, 5].map((n) => (
                <button
                  key={n}
                  type="button"
                  aria-label={`Ocena ${n}`}
                  aria-pressed={rating === n}
                  onClick={() => setRating(rating === n ? null : n)}
                  className="rounded p-1 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
                >
                  {/* A chosen star stands out from the dialog at 3:1 or more: darker amber on the light background. */}
                  <Star
                    aria-hidden="true"
                    className={`size-6 ${rating !== null && n <= rating ? 'fill-amber-600 text-amber-700 dark:fill-yellow-400 dark:text-yellow-500' : 'text-muted-foreground'}`}
                  />
                </button>
              ))}
            </div>
            <Button variant="ghost" size="sm" onClick={() => setRating(null)}>
              Pomiń ocenę
            </Button>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={commentId}>Komentarz (opcjonalnie)</Label>
            <textarea
              id={commentId}
              rows={3}
              maxLength={USAGE_TEXT_MAX}
              value={comment}
              onChange={(e) => setComment(e.target.value)}
              className="rounded-md border border-input bg-background px-3 py-2 text-sm"
            />
            {invalid && (
              <p role="alert" className="text-sm text-destructive">
                Komentarz może mieć najwyżej {USAGE_TEXT_MAX} znaków.
              </p>
            )}
          </div>
          <p className="text-sm text-muted-foreground">Wyślemy anonimowo: {parts.join(', ')} i wersję aplikacji.</p>
          <div className="flex justify-end">
            <Button disabled={sending} onClick={() => void send()}>
              Wyślij
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
