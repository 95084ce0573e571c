import { useEffect, useRef, useState } from 'react';

/**
 * A save refused for one field: the field is marked invalid and described by the form's message, and
 * it takes the focus once the form is no longer busy (the submit's own hand-back of the focus, when it
 * ran first, is overridden), so a screen reader reads the field with what is wrong with it.
 */
export function useFieldRefusal(busy: boolean, messageId: string) {
  const [field, setField] = useState<string | null>(null);
  // Counts the refusals: the same field refused twice is still focused the second time.
  const [refusals, setRefusals] = useState(0);
  const pending = useRef<string | null>(null);
  useEffect(() => {
    if (busy || !pending.current) return;
    document.getElementById(pending.current)?.focus();
    pending.current = null;
  }, [busy, refusals]);
  return {
    /** The id of the refused field, or null when the message is about the form as a whole. */
    field,
    refuse: (id: string | null) => {
      setField(id);
      if (id === null) return;
      pending.current = id;
      setRefusals((n) => n + 1);
    },
    marked: (id: string) => (field === id ? { 'aria-invalid': true as const, 'aria-describedby': messageId } : {}),
  };
}

/** The first field a core refusal names (other than the form as a whole), by the ids of `fields`. */
export function refusedField(error: unknown, fields: Readonly<Record<string, string>>): string | null {
  const named = (error as { fields?: Record<string, unknown> } | null)?.fields;
  if (!named) return null;
  const key = Object.keys(named).find((k) => fields[k] !== undefined);
  return key === undefined ? null : (fields[key] ?? null);
}
