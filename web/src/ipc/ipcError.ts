// IpcError: the pages' one error type for failed commands. The back end rejects
// with {kind, message}; anything else (the framework's own plain-text refusals,
// a lost connection) becomes kind internal.

export type IpcErrorKind =
  | "notFound"
  | "invalidInput"
  | "invalidState"
  | "permissionRequired"
  | "permissionDenied"
  | "storage"
  | "internal";

export class IpcError extends Error {
  override readonly name = "IpcError";
  readonly kind: IpcErrorKind | (string & {});

  constructor(kind: string, message: string) {
    super(message);
    this.kind = kind;
  }
}

/** Maps whatever a command rejected with onto an IpcError. */
export function toIpcError(value: unknown): IpcError {
  if (value instanceof IpcError) return value;
  if (typeof value === "object" && value !== null && "kind" in value && "message" in value) {
    const { kind, message } = value as { kind: unknown; message: unknown };
    return new IpcError(String(kind), String(message));
  }
  return new IpcError("internal", asText(value));
}

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    return typeof value === "object" && value !== null ? JSON.stringify(value) : String(value);
  } catch {
    return String(value);
  }
}

/** The text to show for any failure. */
export function errorMessage(err: unknown): string {
  return toIpcError(err).message;
}

export function isIpcErrorOfKind(err: unknown, kind: IpcErrorKind): boolean {
  return err instanceof IpcError && err.kind === kind;
}
