import { z } from 'zod';

/** The shortest master password, counted in Unicode code points (an emoji counts once). */
export const MIN_MASTER_PASSWORD_LENGTH = 12;

export const PASSWORD_TOO_SHORT = 'Hasło musi mieć co najmniej 12 znaków';
export const PASSWORDS_DIFFER = 'Hasła nie są takie same';
export const PASSWORD_REQUIRED = 'Wpisz hasło';

const codePoints = (text: string): number => [...text].length;

/**
 * A new master password and its repetition. Both rules are always checked, so a short password with
 * a different repetition reports both; nothing is trimmed, a blank is part of the password.
 */
export const newPasswordSchema = z
  .object({ password: z.string(), repeat: z.string() })
  .superRefine(({ password, repeat }, ctx) => {
    if (codePoints(password) < MIN_MASTER_PASSWORD_LENGTH) {
      ctx.addIssue({ code: 'custom', message: PASSWORD_TOO_SHORT, path: ['password'] });
    }
    if (password !== repeat) ctx.addIssue({ code: 'custom', message: PASSWORDS_DIFFER, path: ['repeat'] });
  });

/** The existing master password, as typed to unlock or confirm: anything but empty. */
export const passwordSchema = z.string().min(1, PASSWORD_REQUIRED);

export interface ValidationIssue {
  path: readonly PropertyKey[];
  message: string;
}

/** One message per field, the first issue's for each; the field is the first element of the path. */
export function issuesToFieldErrors(issues: readonly ValidationIssue[]): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const issue of issues) {
    const field = String(issue.path[0] ?? '');
    if (!Object.hasOwn(errors, field)) errors[field] = issue.message;
  }
  return errors;
}

/** The field errors of a new password pair, or null when it passes. */
export function checkNewPassword(password: string, repeat: string): Record<string, string> | null {
  const result = newPasswordSchema.safeParse({ password, repeat });
  return result.success ? null : issuesToFieldErrors(result.error.issues);
}

/** The message for an existing password that may not be submitted, or null. */
export function checkPassword(password: string): string | null {
  const result = passwordSchema.safeParse(password);
  return result.success ? null : (result.error.issues[0]?.message ?? PASSWORD_REQUIRED);
}
