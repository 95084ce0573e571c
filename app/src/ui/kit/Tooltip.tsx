import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { cn } from '../cn';

export function TooltipProvider({ delayDuration = 700, ...props }: ComponentProps<typeof TooltipPrimitive.Provider>) {
  return <TooltipPrimitive.Provider data-slot="tooltip-provider" delayDuration={delayDuration} {...props} />;
}

/** A tooltip with its own provider, so it works anywhere in the tree. */
export function Tooltip(props: ComponentProps<typeof TooltipPrimitive.Root>) {
  return (
    <TooltipProvider>
      <TooltipPrimitive.Root data-slot="tooltip" {...props} />
    </TooltipProvider>
  );
}

export function TooltipTrigger(props: ComponentProps<typeof TooltipPrimitive.Trigger>) {
  return <TooltipPrimitive.Trigger data-slot="tooltip-trigger" {...props} />;
}

export function TooltipContent({
  className,
  sideOffset = 4,
  children,
  ...props
}: ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        data-slot="tooltip-content"
        sideOffset={sideOffset}
        className={cn(
          'z-50 w-fit max-w-xs origin-(--radix-tooltip-content-transform-origin) rounded-md bg-popover px-3 py-1.5 text-xs text-balance text-popover-foreground shadow-md ring-1 ring-foreground/10',
          'animate-in fade-in-0 zoom-in-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95',
          className,
        )}
        {...props}
      >
        {children}
      </TooltipPrimitive.Content>
    </TooltipPrimitive.Portal>
  );
}

export interface InfoTooltipProps extends Omit<ComponentProps<'button'>, 'content'> {
  content: ReactNode;
  children: ReactNode;
}

/**
 * A tooltip that a click or tap on its trigger also opens and closes, so it works on touch screens:
 * the click toggles from the state the tooltip had when the pointer went down, and a finger leaving
 * the trigger does not close it. Hovering opens it after the usual delay.
 */
export function InfoTooltip({ content, children, className, ...props }: InfoTooltipProps) {
  const [open, setOpen] = useState(false);
  const openAtPointerDown = useRef(false);
  return (
    // Hoverable: a pointer may move from the trigger onto the text (to read it under a magnifier)
    // without closing it; a finger lifted off the trigger does not close it either (below).
    <Tooltip open={open} onOpenChange={setOpen}>
      <TooltipTrigger
        type="button"
        className={cn(
          'inline-flex cursor-help items-center rounded-sm text-muted-foreground outline-none hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/50',
          className,
        )}
        onPointerDown={() => {
          openAtPointerDown.current = open;
        }}
        onPointerLeave={(event) => {
          // Skips the primitive's close on leave: a finger lifted off the trigger leaves it too.
          if (event.pointerType === 'touch') event.preventDefault();
        }}
        onClick={(event) => {
          // Skips the primitive's own close on click; the toggle decides.
          event.preventDefault();
          // A click from the keyboard (Enter, Space) has no pointer before it: it toggles what is shown now.
          setOpen(!(event.detail === 0 ? open : openAtPointerDown.current));
        }}
        {...props}
      >
        {children}
      </TooltipTrigger>
      <TooltipContent>{content}</TooltipContent>
    </Tooltip>
  );
}
