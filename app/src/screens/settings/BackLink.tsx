import { ArrowLeft } from 'lucide-react';
import { Link } from 'react-router';

/** The way back to the parent page of a settings page. */
export function BackLink({ to, label, accessibleLabel }: { to: string; label: string; accessibleLabel?: string }) {
  return (
    <Link
      to={to}
      aria-label={accessibleLabel}
      className="-mb-2 inline-flex w-fit items-center gap-1.5 text-sm text-muted-foreground hover:text-foreground"
    >
      <ArrowLeft aria-hidden="true" className="size-4" />
      {label}
    </Link>
  );
}
