// One metric's per-day values from the stats summary.

export interface StatSeries {
  pluginId: string;
  pluginName: string;
  metric: {
    id: string;
    label: string;
    unit: string;
    agg: "sum" | "max";
    retention: number | "forever";
  };
  days: { day: string; value: number }[];
}
