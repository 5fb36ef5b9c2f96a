// The pages' client state stores.
export * from "./day";
export * from "./board";
export * from "./tasks";
export * from "./leftovers";
export * from "./notes";
export * from "./timer";
export * from "./media";
export * from "./appearance";
export * from "./kindHooks";
export * from "./syncReactions";
export * from "./tasksInit";
export * from "./updates";
