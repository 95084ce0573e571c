import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { createContext, useContext, useState, type ComponentProps, type ReactNode } from 'react';
import { cn } from '../cn';
import { Button } from './Button';

/**
 * Shared by dialogs and confirmations: the dimmed, slightly blurred backdrop and the panel's look. The
 * panel is fixed in the window's middle, so it never grows past the window (a short window, or a page
 * zoomed in): what does not fit scrolls inside it instead of standing out of reach.
 */
export const OVERLAY_CLASSES =
  'fixed inset-0 z-50 bg-black/10 duration-100 supports-[backdrop-filter]:backdrop-blur-xs data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=closed]:animate-out data-[state=closed]:fade-out-0';
export const PANEL_CLASSES =
  'fixed top-1/2 left-1/2 z-50 grid max-h-[calc(100%-2rem)] w-full max-w-[calc(100%-2rem)] -translate-x-1/2 overflow-y-auto -translate-y-1/2 gap-4 rounded-xl bg-popover p-4 text-sm text-popover-foreground shadow-lg ring-1 ring-foreground/10 duration-100 outline-none data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:zoom-in-95 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95';
export const FOOTER_CLASSES =
  '-mx-4 -mb-4 flex flex-col-reverse gap-2 rounded-b-xl border-t bg-muted/50 p-4 sm:flex-row sm:justify-end';

/** The element that had the focus when a dialog was opened by state rather than by a trigger. */
const OpenerContext = createContext<Element | null>(null);

const focusedElement = () => (typeof document === 'undefined' ? null : document.activeElement);

/**
 * Remembers the focused element at the render that opens the dialog (or mounts it open): read then,
 * before any field of the dialog takes the focus (an `autoFocus` field does so before effects run).
 * Uncontrolled dialogs (`open` not given) leave the return to their trigger.
 */
function useOpener(open: boolean | undefined): Element | null {
  const [opener, setOpener] = useState<Element | null>(() => (open ? focusedElement() : null));
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setOpener(focusedElement());
  }
  return opener;
}

/** Wraps a dialog and its confirmations so that closing one gives the focus back to what opened it. */
export function FocusReturn({ open, children }: { open: boolean | undefined; children: ReactNode }) {
  return <OpenerContext value={useOpener(open)}>{children}</OpenerContext>;
}

/**
 * The close handler of a dialog's content: the screens open dialogs by state, without a trigger to
 * return to, so the focus goes back to the element that had it when the dialog opened (if it is
 * still on the page) instead of falling to the page's body. A dialog that opened by itself while
 * nothing had the focus (a prompt at start-up) hands it to the page's content.
 */
export function useReturnFocus(onCloseAutoFocus: ((event: Event) => void) | undefined): (event: Event) => void {
  const opener = useContext(OpenerContext);
  return (event) => {
    onCloseAutoFocus?.(event);
    if (event.defaultPrevented || !(opener instanceof HTMLElement) || !opener.isConnected) return;
    const target = opener === document.body ? document.querySelector('main') : opener;
    if (!target) return;
    event.preventDefault();
    target.focus();
  };
}

/**
 * Whether a dialog opened by state has been open yet. Each part of a closed dialog asks for a render of
 * its own as it is first laid out, so a closed dialog standing in the first screen had the whole page
 * rendered twice, with every effect run, before its first frame. Such a dialog joins the page the first
 * time it opens and then stays (for its closing animation and any later opening).
 */
export function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open;
}

export function Dialog({ children, ...props }: ComponentProps<typeof DialogPrimitive.Root>) {
  return (
    <DialogPrimitive.Root data-slot="dialog" {...props}>
      <FocusReturn open={props.open}>{children}</FocusReturn>
    </DialogPrimitive.Root>
  );
}

export function DialogTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

export function DialogOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return <DialogPrimitive.Overlay data-slot="dialog-overlay" className={cn(OVERLAY_CLASSES, className)} {...props} />;
}

export function DialogContent({
  className,
  children,
  showCloseButton = true,
  onCloseAutoFocus,
  ...props
}: ComponentProps<typeof DialogPrimitive.Content> & { showCloseButton?: boolean }) {
  const returnFocus = useReturnFocus(onCloseAutoFocus);
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        data-slot="dialog-content"
        className={cn(PANEL_CLASSES, 'sm:max-w-sm', className)}
        onCloseAutoFocus={returnFocus}
        {...props}
      >
        {children}
        {showCloseButton && (
          <DialogPrimitive.Close data-slot="dialog-close" asChild>
            <Button variant="ghost" size="icon-sm" className="absolute top-2 right-2">
              <X />
              <span className="sr-only">Zamknij</span>
            </Button>
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="dialog-header" className={cn('flex flex-col gap-2', className)} {...props} />;
}

export function DialogFooter({
  className,
  showCloseButton = false,
  children,
  ...props
}: ComponentProps<'div'> & { showCloseButton?: boolean }) {
  return (
    <div data-slot="dialog-footer" className={cn(FOOTER_CLASSES, className)} {...props}>
      {children}
      {showCloseButton && (
        <DialogPrimitive.Close asChild>
          <Button variant="outline">Zamknij</Button>
        </DialogPrimitive.Close>
      )}
    </div>
  );
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title
      data-slot="dialog-title"
      className={cn('font-heading text-base leading-none font-medium wrap-anywhere', className)}
      {...props}
    />
  );
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={cn('text-sm text-muted-foreground wrap-anywhere *:[a]:underline *:[a]:underline-offset-3', className)}
      {...props}
    />
  );
}
