import type { OpSignature } from '../../core/ops';

type None = Record<string, never>;

export type UsageEvent = 'start' | 'ping' | 'feedback';

export interface UsageSignal {
  event: UsageEvent;
  ordinal?: number;
  rating?: number;
  text?: string;
}

export interface StoredUsageState {
  termsAcceptedAt: number | null;
  nextPromptAt: number | null;
  promptOrdinal: number;
  needsTerms: boolean;
  promptDue: boolean;
}

export interface UsageFormFields {
  event: string;
  ordinal: string;
  rating: string;
  text: string;
  version: string;
}

/** Usage signals: their rules, the pending queue and the stored usage state. */
export interface UsageOps {
  'usage.validateSignal': OpSignature<
    { signal: unknown },
    { valid: true; signal: UsageSignal } | { valid: false; message: string }
  >;
  'usage.readQueue': OpSignature<None, UsageSignal[]>;
  'usage.appendQueue': OpSignature<{ signal: UsageSignal }, null>;
  'usage.writeQueue': OpSignature<{ signals: UsageSignal[] }, null>;
  'usage.state': OpSignature<{ now: number }, StoredUsageState>;
  'usage.acceptTerms': OpSignature<{ now: number }, StoredUsageState>;
  'usage.ensurePromptScheduled': OpSignature<{ now: number }, boolean>;
  'usage.answerPrompt': OpSignature<
    { now: number; rating?: number; text?: string },
    { signal: UsageSignal } | { invalid: string }
  >;
  'usage.buildRequest': OpSignature<
    { signal: UsageSignal; endpoint: string; fields: UsageFormFields; version: string },
    { url: string; body: string }
  >;
}
