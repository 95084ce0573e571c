import { useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';

/** Keys that step a closed select from one option to another without opening its list (and letters, typed ahead). */
const STEPPING_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown']);
const stepsOption = (key: string, altKey: boolean) => !altKey && (STEPPING_KEYS.has(key) || (key.length === 1 && key !== ' '));

/**
 * For a select whose every choice is an action (it adds a row, asks a question) and whose first,
 * empty option is its prompt. A pick from the list (pointer, or the list opened from the keyboard)
 * acts at once. The arrow keys on the closed select change its option with every press: acting then
 * would stop a keyboard user at the first option, so such a choice is only shown, acted on at Enter,
 * and forgotten when the focus leaves. Returns the select's properties.
 */
export function useActionChoice(act: (value: string) => void) {
  const [chosen, setChosen] = useState('');
  const stepped = useRef(false);
  const commit = (value: string) => {
    setChosen('');
    if (value !== '') act(value);
  };
  return {
    value: chosen,
    onKeyDown: (event: KeyboardEvent<HTMLSelectElement>) => {
      if (event.key === 'Enter' && chosen !== '') {
        event.preventDefault();
        commit(chosen);
      } else {
        stepped.current = stepsOption(event.key, event.altKey);
      }
    },
    onChange: (event: ChangeEvent<HTMLSelectElement>) => {
      const byKeys = stepped.current;
      stepped.current = false;
      if (byKeys) setChosen(event.target.value);
      else commit(event.target.value);
    },
    // A key that changed nothing (an arrow at the end of the list, a letter of no option) leaves its mark
    // for the next change: a pick with the pointer then is a pick, and acts.
    onPointerDown: () => {
      stepped.current = false;
    },
    onBlur: () => setChosen(''),
  };
}
