import { ScreenPlaceholder } from '../ScreenPlaceholder';

/** Target weights, where each instrument may be bought, and the plan that restores the targets. */
export function RebalancingPage() {
  return (
    <ScreenPlaceholder
      testId="screen-rebalancing"
      title="Rebalansowanie"
      description="Ustal docelowy udział instrumentów w portfelu i wskaż, na których kontach można je kupić"
      cards={['Cele strategii', 'Dostępność na kontach']}
    />
  );
}
