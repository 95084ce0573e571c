/** The usage state of the application root: the terms gate and the periodic rating prompt. */
export interface UsageState {
  needsTerms: boolean;
  promptDue: boolean;
  nextOrdinal: number;
  accept(): Promise<void>;
  answerPrompt(answer: { rating?: number; text?: string }): Promise<unknown>;
}

const SETTLED: UsageState = {
  needsTerms: false,
  promptDue: false,
  nextOrdinal: 1,
  accept: async () => {},
  answerPrompt: async () => 'sent',
};

/** Until usage signals exist the terms count as accepted and no prompt is ever due. */
export function useUsageState(): UsageState {
  return SETTLED;
}

export function UsageTermsGate({ onAccept }: { onAccept: () => Promise<void> }) {
  return (
    <div data-testid="usage-terms-gate" className="p-6">
      <button type="button" onClick={() => void onAccept()}>
        Zgadzam się
      </button>
    </div>
  );
}

export interface UsagePromptProps {
  open: boolean;
  ordinal: number;
  onAnswer: UsageState['answerPrompt'];
}

/** The rating prompt over the routes while one is due. */
export function UsagePrompt({ open }: UsagePromptProps) {
  return open ? <div data-testid="usage-prompt" /> : null;
}
