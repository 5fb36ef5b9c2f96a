// The galdrum's expressions (one eye shape per eye), the sequences it plays
// (blinks, antics, reactions, touch answers) and the expression of each mood.

export interface EyeShape {
  w: number;
  h: number;
  x: number;
  y: number;
  lidTop: number;
  lidTilt: number;
  lidBottom: number;
}

export const DEFAULT_EYE: EyeShape = { w: 1, h: 1, x: 0, y: 0, lidTop: 0, lidTilt: 0, lidBottom: 0 };

export type Expression =
  | "neutral"
  | "happy"
  | "excited"
  | "focused"
  | "sad"
  | "angry"
  | "suspicious"
  | "sleepy"
  | "surprised"
  | "closed"
  | "wink"
  | "vibing";

const eye = (shape: Partial<EyeShape>): EyeShape => ({ ...DEFAULT_EYE, ...shape });
const both = (shape: Partial<EyeShape>): [EyeShape, EyeShape] => [eye(shape), eye(shape)];

const HAPPY = { lidBottom: 0.42, h: 0.85, y: -0.08 };
const CLOSED = { h: 0.1, w: 1.08 };

/** Left eye, right eye. */
export const EXPRESSIONS: Readonly<Record<Expression, readonly [EyeShape, EyeShape]>> = {
  neutral: both({}),
  happy: both(HAPPY),
  excited: both({ w: 1.12, h: 1.15, lidBottom: 0.3 }),
  focused: both({ lidTop: 0.3, lidTilt: 0.15, lidBottom: 0.25 }),
  sad: both({ lidTop: 0.24, lidTilt: -0.5, y: 0.08, h: 0.9 }),
  angry: both({ lidTop: 0.26, lidTilt: 0.6 }),
  suspicious: [eye({ lidTop: 0.45, lidBottom: 0.25 }), eye({ lidTop: 0.12 })],
  sleepy: both({ lidTop: 0.6, y: 0.05 }),
  surprised: both({ w: 1.2, h: 1.25 }),
  closed: both(CLOSED),
  wink: [eye(HAPPY), eye(CLOSED)],
  vibing: both({ lidBottom: 0.22 }),
};

export interface FaceFrame {
  face?: Expression;
  look?: number;
  hop?: number;
  ms: number;
}

export type Sequence = readonly FaceFrame[];

export type Mood = "neutral" | "excited" | "focused" | "grooving" | "drowsy" | "asleep" | "content";

export const MOOD_EXPRESSIONS: Readonly<Record<Mood, Expression>> = {
  neutral: "neutral",
  excited: "excited",
  focused: "focused",
  grooving: "vibing",
  drowsy: "sleepy",
  asleep: "closed",
  content: "happy",
};

export const BLINK: Sequence = [{ face: "closed", ms: 80 }];
export const DOUBLE_BLINK: Sequence = [{ face: "closed", ms: 70 }, { ms: 110 }, { face: "closed", ms: 70 }];

export const faceAntics = {
  lookAround: [{ look: -1, ms: 600 }, { look: 1, ms: 700 }, { face: "closed", look: 0, ms: 80 }],
  doubleBlink: DOUBLE_BLINK,
  wink: [{ face: "wink", ms: 500 }],
  happyHop: [
    { face: "happy", hop: -4, ms: 150 },
    { face: "happy", hop: 0, ms: 500 },
  ],
  sideEye: [
    { face: "suspicious", look: 1, ms: 1000 },
    { look: 0, ms: 150 },
  ],
  drowsy: [
    { face: "sleepy", ms: 1000 },
    { face: "closed", ms: 450 },
    { face: "surprised", ms: 300 },
  ],
  surprised: [
    { face: "surprised", ms: 600 },
    { face: "closed", ms: 80 },
  ],
  grumpy: [
    { face: "angry", ms: 700 },
    { face: "closed", ms: 80 },
  ],
} satisfies Record<string, Sequence>;

export type AnticName = keyof typeof faceAntics;
export const ANTIC_NAMES = Object.keys(faceAntics) as AnticName[];

export const faceReactions = {
  taskDone: [
    { face: "happy", hop: -4, ms: 150 },
    { face: "happy", hop: 0, ms: 600 },
  ],
  allTasksDone: [
    { face: "excited", hop: -5, ms: 160 },
    { face: "excited", hop: 0, ms: 160 },
    { face: "happy", hop: -3, ms: 140 },
    { face: "happy", hop: 0, ms: 900 },
  ],
  taskAdded: [
    { hop: 2, ms: 110 },
    { hop: 0, ms: 120 },
    { hop: 2, ms: 110 },
    { face: "closed", hop: 0, ms: 80 },
  ],
  taskReopened: [{ face: "suspicious", ms: 700 }],
  taskRestored: [
    { face: "surprised", ms: 140 },
    { face: "closed", hop: 2, ms: 320 },
    { face: "happy", hop: 0, ms: 700 },
  ],
  taskDeleted: [
    { face: "surprised", ms: 220 },
    { face: "closed", ms: 80 },
  ],
  musicOn: [
    { face: "surprised", ms: 160 },
    { face: "happy", hop: -3, ms: 150 },
    { face: "happy", hop: 0, ms: 500 },
  ],
  musicOff: [
    { face: "sad", ms: 900 },
    { face: "closed", ms: 80 },
  ],
  nextTrack: [
    { face: "vibing", hop: 2, ms: 160 },
    { face: "vibing", hop: 0, ms: 160 },
    { face: "vibing", hop: 2, ms: 160 },
    { face: "vibing", hop: 0, ms: 200 },
  ],
  goodbye: [
    { face: "sleepy", ms: 350 },
    { face: "closed", hop: 2, ms: 5000 },
  ],
  wakeUp: [
    { face: "surprised", ms: 260 },
    { face: "closed", ms: 70 },
    { face: "surprised", ms: 110 },
    { face: "closed", ms: 70 },
    { face: "happy", hop: -3, ms: 140 },
    { face: "happy", hop: 0, ms: 450 },
  ],
  perkUp: [
    { face: "surprised", ms: 180 },
    { face: "closed", ms: 70 },
  ],
  trackSkipped: [
    { face: "suspicious", look: 1, ms: 700 },
    { look: 0, ms: 150 },
  ],
} satisfies Record<string, Sequence>;

export type ReactionName = keyof typeof faceReactions;

export const facePokes = {
  poked: [
    { face: "surprised", ms: 120 },
    { face: "closed", ms: 70 },
    { face: "happy", hop: -3, ms: 140 },
    { face: "happy", hop: 0, ms: 450 },
  ],
  dizzy: [
    { face: "surprised", look: -1, ms: 90 },
    { face: "surprised", look: 1, ms: 90 },
    { face: "surprised", look: -1, ms: 90 },
    { face: "surprised", look: 1, ms: 90 },
    { face: "sleepy", look: 0, hop: 2, ms: 600 },
  ],
  annoyed: [
    { face: "angry", ms: 900 },
    { face: "closed", ms: 80 },
  ],
  petted: [
    { face: "happy", hop: 2, ms: 700 },
    { face: "happy", hop: 0, ms: 300 },
  ],
} satisfies Record<string, Sequence>;

export type PokeName = keyof typeof facePokes;
