import {
  useEffect,
  useId,
  useRef,
  useState,
  type ComponentProps,
  type KeyboardEvent,
} from 'react';
import { cn } from '../cn';
import { Input } from './Input';

export interface ComboboxOption {
  value: string;
  label: string;
  title?: string;
  type?: string;
  description?: string;
}

export interface ComboboxProps extends Omit<ComponentProps<'input'>, 'value' | 'onChange' | 'ref'> {
  options: ComboboxOption[];
  value: string;
  onChange(value: string): void;
  emptyMessage?: string;
  filterOptions?: boolean;
  showCount?: boolean;
}

/** How long the list stays open after the focus has left the field. */
export const COMBOBOX_CLOSE_DELAY_MS = 300;

const includesText = (haystack: string, needle: string) => haystack.toLowerCase().includes(needle.toLowerCase());

/**
 * A text field with a list of matching options below it; free text is allowed. Every blur inside
 * the component schedules the close and every focus inside it cancels that, so the focus can move
 * from the field into the list (Arrow Down) and between options without closing the list.
 */
export function Combobox({
  options,
  value,
  onChange,
  placeholder = 'Search...',
  emptyMessage = 'No results found.',
  filterOptions = true,
  showCount = false,
  className,
  onFocus,
  onBlur,
  onKeyDown,
  ...inputProps
}: ComboboxProps) {
  const [text, setText] = useState(value);
  const [followedValue, setFollowedValue] = useState(value);
  if (value !== followedValue) {
    setFollowedValue(value);
    setText(value);
  }
  const [open, setOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const listId = useId();

  const cancelClose = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const scheduleClose = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setOpen(false);
    }, COMBOBOX_CLOSE_DELAY_MS);
  };
  useEffect(() => cancelClose, []);

  const shown = filterOptions
    ? options.filter((o) => includesText(o.label, text) || includesText(o.value, text))
    : options;
  const listShown = open && shown.length > 0;
  const emptyShown = open && shown.length === 0 && text !== '' && !!emptyMessage;

  const optionButtons = () => Array.from(listRef.current?.querySelectorAll<HTMLButtonElement>('[role="option"]') ?? []);

  const close = () => {
    cancelClose();
    setOpen(false);
  };

  const pick = (option: ComboboxOption) => {
    setText(option.value);
    onChange(option.value);
    // A pick from the keyboard leaves the focus on an option that is about to vanish.
    if (listRef.current?.contains(document.activeElement)) inputRef.current?.focus();
    close();
  };

  const handleInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented) return;
    if (event.key === 'Escape') {
      close();
    } else if (event.key === 'ArrowDown' && listShown) {
      event.preventDefault();
      optionButtons()[0]?.focus();
    }
  };

  const handleOptionKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const buttons = optionButtons();
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      buttons[Math.min(index + 1, buttons.length - 1)]?.focus();
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      if (index === 0) inputRef.current?.focus();
      else buttons[index - 1]?.focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      inputRef.current?.focus();
      close();
    }
  };

  return (
    <div data-slot="combobox" className={cn('relative', className)}>
      <Input
        ref={inputRef}
        role="combobox"
        aria-expanded={listShown}
        aria-controls={listShown ? listId : undefined}
        aria-autocomplete="list"
        autoComplete="off"
        placeholder={placeholder}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setOpen(true);
          onChange(event.target.value);
        }}
        onFocus={(event) => {
          cancelClose();
          setOpen(true);
          onFocus?.(event);
        }}
        onBlur={(event) => {
          scheduleClose();
          onBlur?.(event);
        }}
        onKeyDown={handleInputKeyDown}
        {...inputProps}
      />
      {listShown && (
        <div
          ref={listRef}
          id={listId}
          role="listbox"
          className="absolute top-full right-0 left-0 z-10 mt-1 max-h-60 overflow-y-auto rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
          onFocus={cancelClose}
          onBlur={scheduleClose}
        >
          {showCount && (
            <div className="px-2 py-1.5 text-xs font-medium text-muted-foreground">Wyniki ({shown.length})</div>
          )}
          {shown.map((option, index) => (
            <button
              key={option.value}
              type="button"
              role="option"
              tabIndex={-1}
              aria-selected={option.value === value}
              className="flex w-full flex-col items-start gap-0.5 rounded-sm px-2 py-1.5 text-left text-sm outline-none hover:bg-muted focus-visible:bg-muted"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => pick(option)}
              onKeyDown={(event) => handleOptionKeyDown(event, index)}
            >
              <span className="flex w-full items-center justify-between gap-2">
                <span className="min-w-0 font-medium wrap-anywhere">{option.title ?? option.value}</span>
                {option.type && (
                  <span className="shrink-0 rounded-sm bg-muted px-1.5 py-0.5 text-xs text-muted-foreground forced-colors:bg-transparent">
                    {option.type}
                  </span>
                )}
              </span>
              {option.title && <span className="text-xs text-muted-foreground">{option.value}</span>}
              {option.description && <span className="text-xs text-muted-foreground">{option.description}</span>}
            </button>
          ))}
        </div>
      )}
      {/* That the typed text found nothing is said as well as shown: the message stands in a status
          region that stays in the page, so a screen reader hears it appear while the user types. */}
      <div role="status">
        {emptyShown && (
          <div className="absolute top-full right-0 left-0 z-10 mt-1 rounded-md border bg-popover px-3 py-2 text-sm text-muted-foreground shadow-md">
            {emptyMessage}
          </div>
        )}
      </div>
    </div>
  );
}
