// The galdrum face element: two eyes on the pill (or at the top centre of the
// open panel) driven by the engine, springing between their poses.
import { motion } from "motion/react";
import { useEffect, useMemo, useReducer, useRef, useState, type PointerEvent } from "react";
import { shellApi } from "../ipc";
import type { PillStyle } from "../shared/types/appearance";
import { faceCueStore, takeCue } from "./cues";
import { browserFaceClock, FaceEngine } from "./engine";
import { EXPRESSIONS, facePokes, MOOD_EXPRESSIONS, type Mood } from "./expressions";
import { eyePose, eyesLayout } from "./geometry";
import { HIT_MARGIN_PX, TouchTracker } from "./touch";

const EYE_SPRING = { type: "spring", stiffness: 1100, damping: 55 } as const;
const HOP_SPRING = { type: "spring", stiffness: 600, damping: 42 } as const;

// A spring comes to rest once what is left of its motion is under a quarter
// of a pixel and slower than 2.5 px a second: its animation ends when the
// eye has stopped moving to the eye, not when the motion left is a hundredth
// of a pixel (the scales' own default), and a blink draws a third fewer
// frames. The path up to there is the spring's own.
const REST_PX = 0.25;
const REST_PX_PER_S = 2.5;
const restingPx = { restDelta: REST_PX, restSpeed: REST_PX_PER_S } as const;
/** The same for a scale of an eye `length` px long. */
const restingScale = (length: number) => ({ restDelta: REST_PX / length, restSpeed: REST_PX_PER_S / length });

/** The eyes' spring, each value resting at its own quarter pixel. */
export function eyeTransition(b: number, a: number) {
  return {
    ...EYE_SPRING,
    ...restingPx,
    scaleX: { ...EYE_SPRING, ...restingScale(b) },
    scaleY: { ...EYE_SPRING, ...restingScale(a) },
    clipPath: EYE_SPRING,
  };
}
const HOP_TRANSITION = { ...HOP_SPRING, ...restingPx };
const BEAT_HOP = { duration: 0.5, ease: [0.22, 1, 0.36, 1] } as const;

export interface FaceProps {
  pill: PillStyle;
  /** The face layer's width (the pill's, widened or not). */
  width: number;
  toward: number | null;
  mood: Mood;
  beat: Mood;
  flank: boolean;
  alive: boolean;
  antics: boolean;
  playful: boolean;
}

export function GaldrumFace({ pill, width, toward, mood, beat, flank, alive, antics, playful }: FaceProps) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [engine, setEngine] = useState<FaceEngine | null>(null);
  useEffect(() => {
    const made = new FaceEngine(browserFaceClock(() => shellApi.cursorSide()), () => takeCue(), redraw);
    setEngine(made);
    const offCues = faceCueStore.subscribe((state, previous) => {
      if (state.cue && state.cue !== previous.cue) made.cue();
    });
    return () => {
      offCues();
      made.stop();
    };
  }, []);
  useEffect(() => {
    engine?.update({ mood, beat, flank, alive, antics, toward });
  }, [engine, mood, beat, flank, alive, antics, toward]);

  // The excited beat hops the face once.
  const [beatHop, setBeatHop] = useState(0);
  const lastBeat = useRef(beat);
  useEffect(() => {
    if (lastBeat.current === beat) return;
    lastBeat.current = beat;
    if (beat === "excited") setBeatHop((n) => n + 1);
  }, [beat]);

  const layout = useMemo(() => eyesLayout(width, pill.height, pill.face), [width, pill.height, pill.face]);
  const eyeSpring = useMemo(() => eyeTransition(layout.b, layout.a), [layout.b, layout.a]);
  const frame = engine?.frame ?? null;
  const expression = frame?.face ?? MOOD_EXPRESSIONS[mood];
  const look = frame?.look ?? toward ?? 0;
  const hop = frame?.hop ?? 0;
  const shapes = EXPRESSIONS[expression];

  // Touch: a hit area 8 px around the two eyes, only in the open panel.
  const touch = useRef(new TouchTracker());
  const hit = {
    left: layout.left.left - HIT_MARGIN_PX,
    top: layout.left.top - HIT_MARGIN_PX,
    width: layout.right.left + layout.b - layout.left.left + 2 * HIT_MARGIN_PX,
    height: layout.a + 2 * HIT_MARGIN_PX,
  };
  const onClick = () => {
    const poke = touch.current.click(Date.now());
    engine?.play(facePokes[poke], 0, poke);
  };
  const onMove = (e: PointerEvent) => {
    const pet = touch.current.move(e.clientX, Date.now());
    if (pet) engine?.play(facePokes[pet], 0, pet);
  };

  return (
    <motion.div
      className="galdrum"
      style={{ width, height: pill.height }}
      data-expression={expression}
      data-look={Math.round(look * 1000) / 1000}
      data-mood={mood}
      data-sequence={engine?.player.name || undefined}
      data-flank={flank || undefined}
      animate={{ y: hop }}
      transition={HOP_TRANSITION}
    >
      <motion.div
        key={beatHop}
        className="galdrum-beat"
        initial={false}
        animate={beatHop > 0 ? { y: [0, -4, 0] } : { y: 0 }}
        transition={BEAT_HOP}
      >
        {([0, 1] as const).map((side) => {
          const box = side === 0 ? layout.left : layout.right;
          const pose = eyePose(layout, side, shapes[side], look, flank);
          return (
            <motion.span
              key={side}
              className="galdrum-eye"
              style={{
                left: box.left,
                top: box.top,
                width: box.width,
                height: box.height,
                borderRadius: layout.radius,
                background: layout.color,
              }}
              initial={false}
              animate={{ x: pose.x, y: pose.y, scaleX: pose.scaleX, scaleY: pose.scaleY, clipPath: pose.clip }}
              transition={eyeSpring}
            />
          );
        })}
      </motion.div>
      {playful && (
        <div
          className="galdrum-touch"
          style={hit}
          onClick={onClick}
          onPointerMove={onMove}
          onPointerLeave={() => touch.current.leave()}
        />
      )}
    </motion.div>
  );
}
