import { Link } from 'react-router';
import { UI_TEXTS } from '../../ui/texts';

const TEXTS = UI_TEXTS.PL.NOT_FOUND;

/**
 * What a mistyped or outdated address inside the application shows: a short note and the way to the
 * dashboard. The link goes through the router, so under the demo prefix it leads to the demo's dashboard.
 */
export function NotFoundPage() {
  return (
    <section data-testid="screen-not-found" className="flex flex-col gap-3">
      <h2 className="text-2xl font-bold tracking-tight">{TEXTS.TITLE}</h2>
      <p className="text-muted-foreground">{TEXTS.TEXT}</p>
      <p>
        <Link to="/" className="text-primary underline underline-offset-4">
          {TEXTS.DASHBOARD_LINK}
        </Link>
      </p>
    </section>
  );
}
