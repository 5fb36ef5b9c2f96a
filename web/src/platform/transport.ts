// The seam between the page platform and the back end: a transport carries
// command calls one way and pushes numbered events the other way.

export type CommandArgs = Record<string, unknown>;

/** The answer the back end gives to one command call. */
export type CommandReply = { ok: true; value: unknown } | { ok: false; error: unknown };

/** Receives each event the back end pushes, with its sequence number. */
export type EventSink = (seq: number, event: string, payload: unknown) => void;

export interface Transport {
  /** Resolves with the command's value or rejects with its error unchanged. */
  call(cmd: string, args: CommandArgs): Promise<unknown>;
  /** Starts delivering events to the sink; called at most once. */
  startEvents(sink: EventSink): void;
}

/** Turns a reply object into the value or a rejection with its error. */
export function settleReply(reply: unknown): unknown {
  if (isReply(reply)) {
    if (reply.ok) return reply.value;
    throw reply.error;
  }
  throw "the app sent an answer this page cannot read";
}

function isReply(value: unknown): value is CommandReply {
  return typeof value === "object" && value !== null && typeof (value as { ok?: unknown }).ok === "boolean";
}

/** The transport of a page that is not connected to the app. */
export const disconnectedTransport: Transport = {
  call: (cmd) => Promise.reject(`no connection to the app for ${cmd}`),
  startEvents: () => {},
};
