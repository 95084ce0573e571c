/** Placeholder of the application frame: the layout, navigation and routes replace it. */
export function App() {
  return (
    <main data-testid="app-root" className="p-6">
      <h1 className="text-xl font-semibold">Vexilor</h1>
    </main>
  );
}

export function DemoApp() {
  return (
    <main data-testid="demo-root" className="p-6">
      <h1 className="text-xl font-semibold">Vexilor — demo</h1>
    </main>
  );
}
