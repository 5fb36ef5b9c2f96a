// IconButton: an icon-only button whose tooltip and accessible name are its label.
import type { ButtonHTMLAttributes, ReactNode } from "react";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "aria-label" | "title"> {
  label: string;
  tone?: "default" | "danger";
  children?: ReactNode;
}

export function IconButton({ label, tone = "default", className, children, type, ...rest }: IconButtonProps) {
  const classes = ["icon-btn", tone === "danger" ? "danger" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button type={type ?? "button"} className={classes} title={label} aria-label={label} {...rest}>
      {children}
    </button>
  );
}
