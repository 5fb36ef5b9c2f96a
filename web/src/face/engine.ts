// The galdrum's engine: the sequence player and the timers that make the
// face blink, fidget and react. Time, randomness, page visibility and the
// cursor side come from a `FaceClock`, so the rules run on any clock.
import { ANTIC_NAMES, BLINK, DOUBLE_BLINK, faceAntics, faceReactions, type FaceFrame, type Mood, type ReactionName, type Sequence } from "./expressions";

export interface FaceClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  random(): number;
  visible(): boolean;
  cursorSide(): Promise<number | null>;
}

export const browserFaceClock = (cursorSide: () => Promise<number | null>): FaceClock => ({
  now: () => Date.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  random: Math.random,
  visible: () => document.visibilityState === "visible",
  cursorSide,
});

/** A small seeded generator (mulberry32) for repeatable randomness. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const BLINK_MIN_MS = 2500;
export const BLINK_SPREAD_MS = 4000;
export const DOUBLE_BLINK_CHANCE = 0.2;
export const ANTIC_MIN_MS = 20000;
export const ANTIC_SPREAD_MS = 30000;
export const CURSOR_LOOK_CHANCE = 0.35;
export const CUE_DELAY_MS = 250;
export const CUE_FRESH_MS = 6000;

/** Plays one sequence at a time; `frame` is null between sequences. */
export class SequencePlayer {
  frame: FaceFrame | null = null;
  /** The name of the sequence that plays ("" when unnamed or none). */
  name = "";
  busy = false;
  private timer: unknown = null;
  private run = 0;

  constructor(
    private readonly clock: FaceClock,
    private readonly changed: () => void,
  ) {}

  play(sequence: Sequence, delay = 0, name = ""): void {
    this.cancel();
    const run = ++this.run;
    this.busy = true;
    this.name = name;
    const step = (i: number) => {
      if (run !== this.run) return;
      if (i >= sequence.length) {
        this.frame = null;
        this.busy = false;
        this.name = "";
        this.timer = null;
        this.changed();
        return;
      }
      this.frame = sequence[i]!;
      this.changed();
      this.timer = this.clock.setTimeout(() => step(i + 1), sequence[i]!.ms);
    };
    if (delay > 0) this.timer = this.clock.setTimeout(() => step(0), delay);
    else step(0);
  }

  cancel(): void {
    this.run++;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    const had = this.frame !== null;
    this.frame = null;
    this.busy = false;
    this.name = "";
    if (had) this.changed();
  }
}

export interface FaceInputs {
  mood: Mood;
  beat: Mood;
  flank: boolean;
  alive: boolean;
  antics: boolean;
  toward: number | null;
}

export interface Cue {
  reaction: ReactionName;
  at: number;
}

const ANTICS_OFF: ReadonlySet<Mood> = new Set(["focused", "excited", "drowsy", "asleep"]);

/**
 * The face's timers and triggers. `update` gives it the element's inputs;
 * `cue` hands it a reaction cue (it asks `take` for the pending one when it
 * comes alive). `frame` is the sequence frame on show.
 */
export class FaceEngine {
  readonly player: SequencePlayer;
  private inputs: FaceInputs | null = null;
  private blinkTimer: unknown = null;
  private anticTimer: unknown = null;
  private cueTimer: unknown = null;
  private stopped = false;

  constructor(
    private readonly clock: FaceClock,
    private readonly take: () => ReactionName | null,
    changed: () => void,
  ) {
    this.player = new SequencePlayer(clock, changed);
  }

  get frame(): FaceFrame | null {
    return this.player.frame;
  }

  update(next: FaceInputs): void {
    if (this.stopped) return;
    const before = this.inputs;
    this.inputs = next;
    if (next.alive && (!before || !before.alive)) {
      this.clear("cueTimer");
      this.cueTimer = this.clock.setTimeout(() => {
        this.cueTimer = null;
        const reaction = this.take();
        if (reaction && this.inputs?.alive) this.player.play(faceReactions[reaction], 0, reaction);
      }, CUE_DELAY_MS);
    }
    if (!next.alive) this.clear("cueTimer");

    const blinking = next.alive && next.mood !== "asleep";
    const wasBlinking = !!before && before.alive && before.mood !== "asleep";
    if (blinking && !wasBlinking) this.armBlink();
    if (!blinking) this.clear("blinkTimer");

    const fidgeting = next.alive && next.antics && !ANTICS_OFF.has(next.mood);
    const wasFidgeting = !!before && before.alive && before.antics && !ANTICS_OFF.has(before.mood);
    if (fidgeting && !wasFidgeting) this.armAntic();
    if (!fidgeting) this.clear("anticTimer");

    const firstToward = !this.towardKnown && next.toward !== null;
    if (next.toward !== null) this.towardKnown = true;
    if (next.alive && before) {
      const triggered = before.beat !== next.beat || before.flank !== next.flank || firstToward;
      if (triggered && !this.player.busy) this.player.play(BLINK, 0, "blink");
    }
  }

  private towardKnown = false;

  /** A new cue: plays at once while alive (and is taken). */
  cue(): void {
    if (!this.inputs?.alive || this.stopped) return;
    const reaction = this.take();
    if (reaction) this.player.play(faceReactions[reaction], 0, reaction);
  }

  play(sequence: Sequence, delay = 0, name = ""): void {
    if (!this.stopped) this.player.play(sequence, delay, name);
  }

  stop(): void {
    this.stopped = true;
    this.clear("blinkTimer");
    this.clear("anticTimer");
    this.clear("cueTimer");
    this.player.cancel();
  }

  private clear(which: "blinkTimer" | "anticTimer" | "cueTimer"): void {
    if (this[which] !== null) this.clock.clearTimeout(this[which]);
    this[which] = null;
  }

  private armBlink(): void {
    this.clear("blinkTimer");
    this.blinkTimer = this.clock.setTimeout(() => {
      this.blinkTimer = null;
      if (this.clock.visible() && !this.player.busy) {
        const double = this.clock.random() < DOUBLE_BLINK_CHANCE;
        this.player.play(double ? DOUBLE_BLINK : BLINK, 0, double ? "double blink" : "blink");
      }
      this.armBlink();
    }, BLINK_MIN_MS + this.clock.random() * BLINK_SPREAD_MS);
  }

  private armAntic(): void {
    this.clear("anticTimer");
    this.anticTimer = this.clock.setTimeout(() => {
      this.anticTimer = null;
      if (this.clock.visible()) {
        if (this.clock.random() < CURSOR_LOOK_CHANCE) {
          this.clock.cursorSide().then(
            (side) => {
              if (typeof side === "number" && !this.stopped && this.inputs?.alive) {
                this.player.play([
                  { look: side, ms: 1300 },
                  { look: 0, ms: 150 },
                ], 0, "look");
              }
            },
            () => {},
          );
        } else {
          const name = ANTIC_NAMES[Math.min(ANTIC_NAMES.length - 1, Math.floor(this.clock.random() * ANTIC_NAMES.length))]!;
          this.player.play(faceAntics[name], 0, name);
        }
      }
      this.armAntic();
    }, ANTIC_MIN_MS + this.clock.random() * ANTIC_SPREAD_MS);
  }
}
