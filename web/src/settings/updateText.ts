// The update section's description for a status.
import type { UpdateStatus } from "../shared/types/update";

export function checkedTime(ms: number, locale?: string): string {
  return new Date(ms).toLocaleString(locale, { day: "numeric", month: "short", hour: "numeric", minute: "2-digit" });
}

export function updateDescription(status: UpdateStatus, locale?: string): string {
  switch (status.state) {
    case "checking":
      return "Checking for updates…";
    case "available":
      return `Version ${status.version} is ready to install.`;
    case "downloading":
      return status.progress === null
        ? `Downloading ${status.version}…`
        : `Downloading ${status.version}… ${Math.round(status.progress * 100)}%`;
    case "installing":
      return "Installing. Tobri Galdrum will restart in a moment.";
    case "failed":
      return status.message || "Something went wrong.";
    case "idle":
    default:
      return status.checkedAt === null
        ? "Updates install with one click."
        : `Up to date · checked ${checkedTime(status.checkedAt, locale)}`;
  }
}
