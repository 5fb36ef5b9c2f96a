// The page side of the quit sequence: every kind saves what it holds (cut
// after 1000 ms); with goodbye the panel collapses and the face says goodbye
// at once and the page waits at least 1100 ms; then `shell_quit`.
import type { WidgetDefinition } from "../widgets";

export const SAVE_LIMIT_MS = 1000;
export const GOODBYE_MS = 1100;

export interface QuitParts {
  kinds: readonly Pick<WidgetDefinition, "kind" | "beforeQuit">[];
  collapse(): Promise<unknown>;
  goodbye(): void;
  quit(): Promise<unknown>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function handleQuitRequest(goodbye: boolean, parts: QuitParts): Promise<void> {
  const saves = Promise.all(
    parts.kinds.map(async (definition) => {
      if (!definition.beforeQuit) return;
      try {
        await definition.beforeQuit();
      } catch (err) {
        console.error(`[${definition.kind}] save before quit failed`, err);
      }
    }),
  );
  const saved = Promise.race([saves, wait(SAVE_LIMIT_MS)]);
  if (goodbye) {
    parts.collapse().catch(() => {});
    parts.goodbye();
    await Promise.all([saved, wait(GOODBYE_MS)]);
  } else {
    await saved;
  }
  await parts.quit();
}
