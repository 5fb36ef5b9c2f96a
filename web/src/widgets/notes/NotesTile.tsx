// The notes tile: the editor of the widget's current page, with copy and
// "New note" in the header while the note has text.
import { FilePlus2, StickyNote } from "lucide-react";
import { useState } from "react";
import { IconButton } from "../../kit";
import { notesStore, useNoteEntry } from "../../stores";
import type { TileProps } from "../definition";
import { TileHeader } from "../tileHeader";
import { CopyButton } from "./CopyButton";
import { NoteEditor } from "./NoteEditor";

export function NotesTile({ widget }: TileProps) {
  const entry = useNoteEntry(widget.id);
  const [focusSerial, setFocusSerial] = useState(0);
  const draft = entry?.draft ?? "";
  const newNote = async () => {
    try {
      await notesStore.getState().newPage(widget.id);
      setFocusSerial((n) => n + 1);
    } catch (err) {
      console.error("[notes] new page failed", err);
    }
  };
  return (
    <>
      <TileHeader
        Icon={StickyNote}
        title="Notes"
        aside={
          draft.trim() !== "" ? (
            <span className="notes-aside" onClick={(e) => e.stopPropagation()}>
              <CopyButton text={draft} />
              <IconButton label="New note (this one goes to history)" onClick={() => void newNote()}>
                <FilePlus2 size={13} />
              </IconButton>
            </span>
          ) : undefined
        }
      />
      <div className="tile-body notes-body">
        <NoteEditor key={focusSerial} entryKey={widget.id} placeholder="Write something…" place="tile" autofocus={focusSerial > 0} />
      </div>
    </>
  );
}
