import * as AlertDialogPrimitive from '@radix-ui/react-alert-dialog';
import type { ComponentProps } from 'react';
import { cn } from '../cn';
import { Button, type ButtonProps } from './Button';
import { FocusReturn, FOOTER_CLASSES, OVERLAY_CLASSES, PANEL_CLASSES, useReturnFocus } from './Dialog';

/** Confirmations: a click outside does not close them; Escape and the cancel button do. */
export function AlertDialog({ children, ...props }: ComponentProps<typeof AlertDialogPrimitive.Root>) {
  return (
    <AlertDialogPrimitive.Root data-slot="alert-dialog" {...props}>
      <FocusReturn open={props.open}>{children}</FocusReturn>
    </AlertDialogPrimitive.Root>
  );
}

export function AlertDialogTrigger(props: ComponentProps<typeof AlertDialogPrimitive.Trigger>) {
  return <AlertDialogPrimitive.Trigger data-slot="alert-dialog-trigger" {...props} />;
}

export function AlertDialogPortal(props: ComponentProps<typeof AlertDialogPrimitive.Portal>) {
  return <AlertDialogPrimitive.Portal data-slot="alert-dialog-portal" {...props} />;
}

export function AlertDialogOverlay({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Overlay>) {
  return (
    <AlertDialogPrimitive.Overlay
      data-slot="alert-dialog-overlay"
      className={cn(OVERLAY_CLASSES, className)}
      {...props}
    />
  );
}

export function AlertDialogContent({
  className,
  size = 'default',
  onCloseAutoFocus,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Content> & { size?: 'default' | 'sm' }) {
  const returnFocus = useReturnFocus(onCloseAutoFocus);
  return (
    <AlertDialogPortal>
      <AlertDialogOverlay />
      <AlertDialogPrimitive.Content
        data-slot="alert-dialog-content"
        data-size={size}
        // At most 20rem, and still 1rem clear of either edge of a narrower window, as the dialogs are.
        className={cn(
          PANEL_CLASSES,
          'group/alert-dialog-content max-w-[min(20rem,calc(100%-2rem))]',
          size === 'default' && 'sm:max-w-sm',
          className,
        )}
        onCloseAutoFocus={returnFocus}
        {...props}
      />
    </AlertDialogPortal>
  );
}

export function AlertDialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="alert-dialog-header"
      className={cn(
        'grid gap-1.5 text-center sm:group-data-[size=default]/alert-dialog-content:text-left',
        className,
      )}
      {...props}
    />
  );
}

export function AlertDialogFooter({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="alert-dialog-footer"
      className={cn(
        FOOTER_CLASSES,
        'group-data-[size=sm]/alert-dialog-content:grid group-data-[size=sm]/alert-dialog-content:grid-cols-2',
        className,
      )}
      {...props}
    />
  );
}

export function AlertDialogTitle({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Title>) {
  return (
    <AlertDialogPrimitive.Title
      data-slot="alert-dialog-title"
      className={cn('font-heading text-base font-medium wrap-anywhere', className)}
      {...props}
    />
  );
}

export function AlertDialogDescription({
  className,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Description>) {
  return (
    <AlertDialogPrimitive.Description
      data-slot="alert-dialog-description"
      className={cn('text-sm text-balance text-muted-foreground wrap-anywhere', className)}
      {...props}
    />
  );
}

type ActionProps = ComponentProps<typeof AlertDialogPrimitive.Action> & Pick<ButtonProps, 'variant' | 'size'>;

export function AlertDialogAction({ className, variant = 'default', size = 'default', children, ...props }: ActionProps) {
  return (
    <AlertDialogPrimitive.Action asChild {...props}>
      <Button data-slot="alert-dialog-action" variant={variant} size={size} className={className}>
        {children}
      </Button>
    </AlertDialogPrimitive.Action>
  );
}

export function AlertDialogCancel({ className, variant = 'outline', size = 'default', children, ...props }: ActionProps) {
  return (
    <AlertDialogPrimitive.Cancel asChild {...props}>
      <Button data-slot="alert-dialog-cancel" variant={variant} size={size} className={className}>
        {children}
      </Button>
    </AlertDialogPrimitive.Cancel>
  );
}
