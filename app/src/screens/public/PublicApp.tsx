/** Placeholder of the public information pages (privacy, data sources, help). */
export function PublicApp() {
  return (
    <main data-testid="public-root" className="p-6">
      {window.location.pathname}
    </main>
  );
}
