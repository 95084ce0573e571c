import { cva, type VariantProps } from 'class-variance-authority';
import type { ComponentProps, FocusEvent } from 'react';
import { cn } from '../cn';

export const SELECT_BLUR_DELAY_MS = 100;

export const selectVariants = cva(
  'flex h-10 w-full rounded-md px-3 py-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:cursor-not-allowed disabled:opacity-50',
  {
    variants: {
      variant: {
        default: 'border border-input bg-background',
        ghost: 'border border-transparent bg-transparent hover:border-input hover:bg-background',
      },
    },
    defaultVariants: { variant: 'default' },
  },
);

export type SelectProps = ComponentProps<'select'> & VariantProps<typeof selectVariants>;

/** A native select styled like the text input. The caller's blur handler runs 100 ms after the blur. */
export function Select({ className, variant = 'default', onBlur, ...props }: SelectProps) {
  const handleBlur = onBlur
    ? (event: FocusEvent<HTMLSelectElement>) => {
        setTimeout(() => onBlur(event), SELECT_BLUR_DELAY_MS);
      }
    : undefined;
  return (
    <select
      data-slot="select"
      data-variant={variant}
      className={cn(selectVariants({ variant }), className)}
      onBlur={handleBlur}
      {...props}
    />
  );
}
