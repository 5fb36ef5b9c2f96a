// A stand-in back end for tests: every command call goes to a handler, and
// events emitted by the page (or pushed by the test) reach the page's own
// listeners the way the back end would deliver them.
import { deliverLocally, installTransport, type CommandArgs } from "./index";

export type MockHandler = (cmd: string, args: CommandArgs) => unknown;

export interface MockBackEnd {
  /** Every command call so far, event plumbing included, in order. */
  calls: { cmd: string; args: CommandArgs }[];
  /** The app commands called so far (without the event plumbing). */
  commands(): { cmd: string; args: CommandArgs }[];
  /** Pushes an event to the page as the back end would. */
  push(event: string, payload?: unknown): void;
}

/**
 * Routes command calls to the handler. A handler that throws (or returns a
 * rejected promise) makes the call reject with that value unchanged. Events the
 * page emits to all windows come back to its own listeners.
 */
export function mockIPC(handler: MockHandler): MockBackEnd {
  const calls: { cmd: string; args: CommandArgs }[] = [];
  installTransport({
    async call(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen") return args.handler;
      if (cmd === "plugin:event|unlisten") return null;
      if (cmd === "plugin:event|emit") {
        const { event, payload } = args as { event: string; payload: unknown };
        queueMicrotask(() => deliverLocally({ event, payload }));
        return null;
      }
      return handler(cmd, args);
    },
    startEvents() {},
  });
  return {
    calls,
    commands: () => calls.filter((c) => !c.cmd.startsWith("plugin:event|")),
    push(event, payload) {
      deliverLocally({ event, payload });
    },
  };
}
