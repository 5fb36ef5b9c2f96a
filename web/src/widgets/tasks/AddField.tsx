// The one-line field that adds a task to a day.
import { useRef, useState } from "react";
import { tasksStore } from "../../stores";
import { TITLE_MAX } from "./shared";

export function AddField({ widgetId, day, placeholder }: { widgetId: string; day: string; placeholder: string }) {
  const [text, setText] = useState("");
  const textRef = useRef(text);
  textRef.current = text;
  const busy = useRef(false);

  const add = async () => {
    const title = text.trim();
    if (title === "" || busy.current) return;
    busy.current = true;
    const sent = text;
    try {
      const ok = await tasksStore.getState().add(widgetId, title, day);
      if (ok && textRef.current === sent) setText("");
    } finally {
      busy.current = false;
    }
  };

  return (
    <input
      className="input compact task-add"
      value={text}
      maxLength={TITLE_MAX}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(e) => setText(e.target.value.slice(0, TITLE_MAX))}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          void add();
        }
      }}
    />
  );
}
