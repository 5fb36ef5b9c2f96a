// The settings page of a built-in widget kind: its title, whether it is on,
// and the kind's own settings section.
import { registryEntry } from "../widgets";
import { useBoard } from "../stores";
import type { BuiltinWidgetKind } from "../shared/types/board";
import { Page } from "./blocks";

export function KindPage({ kind }: { kind: BuiltinWidgetKind }) {
  const definition = registryEntry(kind);
  const off = useBoard((s) => s.disabledKinds.has(kind));
  if (!definition) return null;
  const { title, Settings } = definition;
  const desc = off ? (
    <>
      {title} is turned off. Turn it on in <a href="#plugins">Plugins</a>.
    </>
  ) : (
    `Applies to every ${title} widget.`
  );
  return (
    <Page title={title} desc={desc}>
      {Settings && <Settings />}
    </Page>
  );
}
