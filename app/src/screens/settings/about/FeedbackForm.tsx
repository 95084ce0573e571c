/** Feedback to the maker. */
export function FeedbackForm() {
  return <p className="text-sm text-muted-foreground" data-testid="section-pending-FeedbackForm">W przygotowaniu.</p>;
}
