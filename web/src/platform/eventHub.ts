// Local fan-out of back-end events: handlers registered per event name, each
// under a numeric handler id, and delivery of numbered events at most once.

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;

export class EventHub {
  private readonly handlers = new Map<string, Map<number, EventHandler>>();
  private nextId = 1;
  private lastSeq = -Infinity;

  add(event: string, handler: EventHandler): number {
    const id = this.nextId++;
    let byId = this.handlers.get(event);
    if (!byId) {
      byId = new Map();
      this.handlers.set(event, byId);
    }
    byId.set(id, handler);
    return id;
  }

  remove(event: string, id: number): void {
    const byId = this.handlers.get(event);
    if (!byId) return;
    byId.delete(id);
    if (byId.size === 0) this.handlers.delete(event);
  }

  /** Delivers one event; a sequence number seen before (or older) is dropped. */
  dispatch(seq: number, event: string, payload: unknown): void {
    if (seq <= this.lastSeq) return;
    this.lastSeq = seq;
    this.deliver(event, payload);
  }

  /** Delivers an event that has no sequence number (page-local events). */
  deliver(event: string, payload: unknown): void {
    const byId = this.handlers.get(event);
    if (!byId) return;
    for (const handler of [...byId.values()]) {
      try {
        handler({ event, payload });
      } catch (err) {
        console.error(`handler of ${event} failed`, err);
      }
    }
  }
}
