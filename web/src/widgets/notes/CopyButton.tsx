// Copies a note: as written, or as plain text with Shift held.
import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { plainText } from "./markdown";

export const COPIED_MS = 1200;

export function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  return (
    <button
      type="button"
      className="icon-btn"
      aria-label="Copy note"
      title="Copy note (Shift: plain text)"
      onClick={async (e) => {
        e.stopPropagation();
        try {
          await navigator.clipboard.writeText(e.shiftKey ? plainText(text) : text);
        } catch (err) {
          console.error("[notes] copy failed", err);
          return;
        }
        setCopied(true);
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      }}
    >
      {copied ? <Check size={13} /> : <Copy size={13} />}
    </button>
  );
}
