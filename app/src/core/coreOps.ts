import type { OpSignature } from './ops';

/**
 * A text written straight into the engine's memory once (a file's bytes), named in an operation's
 * arguments in place of the text itself; see `stageText`.
 */
export interface StagedText {
  input: number;
}

/** The boundary's own operations: its description and the change span of the write entry point. */
export interface CoreOps {
  'core.vocabulary': OpSignature<Record<string, never>, { operations: Record<string, string>; errorCodes: string[] }>;
  'core.begin': OpSignature<Record<string, never>, number>;
  'core.commit': OpSignature<Record<string, never>, number>;
  'core.rollback': OpSignature<Record<string, never>, number>;
}
