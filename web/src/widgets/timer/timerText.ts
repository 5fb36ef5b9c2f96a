// The focus timer's text rules live with the shared code, since the break
// overlay uses them too.
export * from "../../shared/timerText";
