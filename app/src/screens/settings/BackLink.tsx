import { ArrowLeft } from 'lucide-react';
import { Link } from 'react-router';

/**
 * The way back to the parent page of a settings page. A `hint` is read after the visible text, which
 * stays at the start of the link's name, so those who name the link by what they see can still reach it.
 */
export function BackLink({ to, label, hint }: { to: string; label: string; hint?: string }) {
  return (
    <Link
      to={to}
      className="-mb-2 inline-flex w-fit items-center gap-1.5 rounded-sm text-sm text-muted-foreground outline-none hover:text-foreground focus-visible:ring-3 focus-visible:ring-ring/50"
    >
      <ArrowLeft aria-hidden="true" className="size-4" />
      {label}
      {hint && <span className="sr-only"> ({hint})</span>}
    </Link>
  );
}
