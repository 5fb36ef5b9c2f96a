// A page that goes away without the quit sequence (the app loads its see-through
// windows' pages again when the compositor stops): each kind starts saving what
// it holds as the page goes. Whatever the saves send reaches the back end; the
// page does not wait for the answers.
import type { WidgetDefinition } from "./definition";

export function saveOnLeave(
  target: EventTarget,
  kinds: readonly Pick<WidgetDefinition, "kind" | "beforeQuit">[],
): () => void {
  const leave = () => {
    for (const definition of kinds) {
      if (!definition.beforeQuit) continue;
      const failed = (err: unknown) => console.error(`[${definition.kind}] save on leaving failed`, err);
      try {
        void Promise.resolve(definition.beforeQuit()).catch(failed);
      } catch (err) {
        failed(err);
      }
    }
  };
  target.addEventListener("pagehide", leave);
  return () => target.removeEventListener("pagehide", leave);
}
