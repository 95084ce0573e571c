import type { OpSignature } from './ops';

/** The boundary's own operations: its description and the change span of the write entry point. */
export interface CoreOps {
  'core.vocabulary': OpSignature<Record<string, never>, { operations: Record<string, string>; errorCodes: string[] }>;
  'core.begin': OpSignature<Record<string, never>, number>;
  'core.commit': OpSignature<Record<string, never>, number>;
  'core.rollback': OpSignature<Record<string, never>, number>;
}
