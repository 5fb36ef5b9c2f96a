// The settings a plug-in's manifest declares.
import type { InstalledPlugin } from "../shared/types/plugins";

export interface SettingSpec {
  key: string;
  type: "toggle" | "choice" | "number" | "text";
  label: string;
  description?: string;
  options?: { value: unknown; label: string }[];
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  default?: unknown;
  placeholder?: string;
  maxLength?: number;
}

export function settingSpecs(plugin: InstalledPlugin): SettingSpec[] {
  const specs = plugin.manifest.settings;
  return Array.isArray(specs) ? (specs as SettingSpec[]) : [];
}

export function hasSettings(plugin: InstalledPlugin): boolean {
  return settingSpecs(plugin).length > 0;
}

/** A typed number is applied only when it is finite and within min … max. */
export function acceptedNumber(text: string, spec: Pick<SettingSpec, "min" | "max">): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  if (spec.min !== undefined && n < spec.min) return null;
  if (spec.max !== undefined && n > spec.max) return null;
  return n;
}

/** Size text: below 1024 bytes "<n> B", else whole kilobytes. */
export function sizeText(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${Math.round(bytes / 1024)} KB`;
}
