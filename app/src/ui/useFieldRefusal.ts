import { useEffect, useRef, useState } from 'react';

/**
 * A save refused for one field: the field is marked invalid and described by the form's message, and
 * it takes the focus once the form is no longer busy (the submit's own hand-back of the focus, when it
 * ran first, is overridden), so a screen reader reads the field with what is wrong with it.
 */
export function useFieldRefusal(busy: boolean, messageId: string, onEdited?: () => void) {
  const [field, setField] = useState<string | null>(null);
  // Counts the refusals: the same field refused twice is still focused the second time.
  const [refusals, setRefusals] = useState(0);
  const pending = useRef<string | null>(null);
  useEffect(() => {
    if (busy || !pending.current) return;
    document.getElementById(pending.current)?.focus();
    pending.current = null;
  }, [busy, refusals]);
  // Once the user edits the refused field, the message no longer describes what it holds: the mark
  // goes, and `onEdited` takes the message away (a screen reader would otherwise read the corrected
  // field as invalid, with a message about a value it no longer holds).
  const edited = useRef(onEdited);
  useEffect(() => {
    edited.current = onEdited;
  });
  const watched = onEdited !== undefined;
  // Heard on the document, after React has handled the edit: a state change made before that would
  // render the field again with its old value, and React would put that value back over the typed one.
  useEffect(() => {
    if (!field || !watched) return;
    const drop = (event: Event) => {
      if (!(event.target instanceof Element) || event.target.id !== field) return;
      setField(null);
      edited.current?.();
    };
    document.addEventListener('input', drop);
    document.addEventListener('change', drop);
    return () => {
      document.removeEventListener('input', drop);
      document.removeEventListener('change', drop);
    };
  }, [field, watched]);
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
