// ConfirmButton: a destructive button that asks for a second click. The first
// click arms it for 3000 ms (label, icon and look change); a click while armed
// runs the action. With `immediate` the first click runs it.
import { Check } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { IconButton } from "./iconButton";

export const CONFIRM_ARMED_MS = 3000;

export interface ConfirmButtonProps {
  label: string;
  armedLabel: string;
  action: () => void;
  icon: ReactNode;
  immediate?: boolean;
  className?: string;
  disabled?: boolean;
}

export function ConfirmButton({ label, armedLabel, action, icon, immediate, className, disabled }: ConfirmButtonProps) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const disarm = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setArmed(false);
  };

  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);

  const onClick = () => {
    if (immediate) {
      action();
      return;
    }
    if (armed) {
      disarm();
      action();
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, CONFIRM_ARMED_MS);
  };

  return (
    <IconButton
      label={armed ? armedLabel : label}
      tone="danger"
      className={[armed ? "armed" : "", className ?? ""].filter(Boolean).join(" ") || undefined}
      disabled={disabled}
      onClick={onClick}
    >
      {armed ? <Check size={14} /> : icon}
    </IconButton>
  );
}
