// A scripted back end for store tests: answers from a table of handlers, and
// lets a test hold a call open until it decides how the call ends.
import { mockIPC, type MockBackEnd } from "../platform/testing";
import type { CommandArgs } from "../platform";

export interface HeldCall {
  cmd: string;
  args: CommandArgs;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface ScriptedBackEnd extends MockBackEnd {
  /** Calls held open, in the order they arrived. */
  held: HeldCall[];
  /** Commands answered by tests as they come (cmd → answer function). */
  on(cmd: string, answer: (args: CommandArgs) => unknown): void;
  /** Holds every call of this command open until the test settles it. */
  hold(cmd: string): void;
}

export function scriptedBackEnd(): ScriptedBackEnd {
  const answers = new Map<string, (args: CommandArgs) => unknown>();
  const holding = new Set<string>();
  const held: HeldCall[] = [];
  const mock = mockIPC((cmd, args) => {
    if (holding.has(cmd)) {
      return new Promise((resolve, reject) => held.push({ cmd, args, resolve, reject }));
    }
    const answer = answers.get(cmd);
    if (!answer) throw { kind: "internal", message: `no answer scripted for ${cmd}` };
    return answer(args);
  });
  return {
    ...mock,
    held,
    on: (cmd, answer) => void answers.set(cmd, answer),
    hold: (cmd) => void holding.add(cmd),
  };
}

/** Lets every pending promise callback run (fake timers do not touch microtasks). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
