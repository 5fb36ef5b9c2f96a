// Placeholder of the stats view until it lands.
export interface StatsViewProps {
  /** Back to the grid. */
  onBack: () => void;
}

export function StatsView(_props: StatsViewProps): null {
  return null;
}
