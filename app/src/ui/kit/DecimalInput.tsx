import { useId, type ComponentProps } from 'react';
import { typedNumberMessage, type TypedNumberRules } from '../../lib/money/typedNumber';
import { Input } from './Input';

export interface DecimalInputProps extends Omit<ComponentProps<'input'>, 'type' | 'inputMode' | 'value'> {
  value: string;
  /** What the typed text must be; the message under the field follows it while the user types. */
  rules?: TypedNumberRules;
  /** A message of the form's own (a rule the typed number breaks); the field's own reading goes first. */
  error?: string | null;
}

/**
 * A field for an amount, price, quantity or rate. A text field, not a number field: a number field
 * drops a decimal comma it does not expect, silently, and "1500,50" would be saved as 150050. The
 * phone still offers its decimal keypad. Whatever the field holds that is no number is named under it
 * at once, and the message goes as soon as the text reads again.
 */
export function DecimalInput({ rules, value, id, error, ...props }: DecimalInputProps) {
  const ownId = useId();
  const message = typedNumberMessage(value, rules);
  const messageId = `${id ?? ownId}-number-error`;
  return (
    <>
      <Input
        {...props}
        id={id}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={value}
        error={message ? undefined : error}
        aria-invalid={message || error ? true : props['aria-invalid']}
        aria-describedby={message ? messageId : props['aria-describedby']}
      />
      {message && (
        <p id={messageId} className="text-xs text-destructive" data-testid="number-error">
          {message}
        </p>
      )}
    </>
  );
}
