// Reading the window's identity out of the page URL fragment. The back end opens
// every page with "#tobri-window=<label>.<secret>", optionally followed by "&" and
// the page's own fragment (pin.html keeps its widget id there). The label is
// percent-encoded; the secret is hex, so the value splits at its last ".".

export interface WindowIdentity {
  label: string;
  secret: string;
}

export interface SplitFragment {
  /** The identity, or null when the field is absent or malformed. */
  identity: WindowIdentity | null;
  /** The page's own fragment, without "#"; empty when there is none. */
  fragment: string;
  /** Whether the fragment carried the window field (and so must be rewritten). */
  carriedWindowField: boolean;
}

const FIELD = "tobri-window=";
const HEX = /^[0-9a-fA-F]+$/;

export function splitWindowFragment(hash: string): SplitFragment {
  const raw = hash.startsWith("#") ? hash.slice(1) : hash;
  if (!raw.startsWith(FIELD)) {
    return { identity: null, fragment: raw, carriedWindowField: false };
  }
  const amp = raw.indexOf("&");
  const value = raw.slice(FIELD.length, amp < 0 ? raw.length : amp);
  const fragment = amp < 0 ? "" : raw.slice(amp + 1);
  return { identity: parseWindowValue(value), fragment, carriedWindowField: true };
}

function parseWindowValue(value: string): WindowIdentity | null {
  const dot = value.lastIndexOf(".");
  if (dot <= 0) return null;
  const secret = value.slice(dot + 1);
  if (!HEX.test(secret)) return null;
  let label: string;
  try {
    label = decodeURIComponent(value.slice(0, dot));
  } catch {
    return null;
  }
  return label === "" ? null : { label, secret };
}

/**
 * The window label a page has when no identity came with it (the embedded
 * web view, which knows its window by other means, or a page opened by hand):
 * each page belongs to one window kind, and pin.html names its widget in the
 * fragment.
 */
export function labelFromPage(pathname: string, fragment: string): string {
  const file = pathname.slice(pathname.lastIndexOf("/") + 1);
  switch (file) {
    case "settings.html":
      return "settings";
    case "break-overlay.html":
      return "break-overlay";
    case "alarm-overlay.html":
      return "alarm-overlay";
    case "pin.html":
      return "pin-" + safeDecode(fragment);
    default:
      return "main";
  }
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
