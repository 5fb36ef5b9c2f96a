// Which pill wins the panel's one pill slot: each kind's claim priority, the
// higher one winning. The pills and the claim contest read this table alone.
export const CLAIM_PRIORITY = { timer: 100, media: 50, plugin: 20, tasks: 10 } as const;
