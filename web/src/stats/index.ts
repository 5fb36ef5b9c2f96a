// The panel's stats view.
export { StatsView, type StatsViewProps } from "./StatsView";
