// The panel page of window `main`: one surface that is, by turns, the pill,
// a popup, the slim line or the open panel. Every shape change is a spring on
// five numbers and three blend values; the panel's content is mounted only
// while it is expanded.
import { AnimatePresence, motion, useSpring, useTransform, type MotionValue } from "motion/react";
import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { shellApi } from "../ipc";
import type { AppearanceLayout, PillStyle } from "../shared/types/appearance";
import { pillStyleInUse, useAppearance, usePanelStyleInUse } from "../stores/appearance";
import { usePanelTheme } from "../theme";
import { GaldrumFace, useFaceMood } from "../face";
import { alarmPopup, alarmPromptStore, shownPopup, useAlarmPrompts } from "./alarmPrompts";
import { useClaimedPillWidth, usePillClaimed } from "./claims";
import { Panel } from "./Panel";
import { PillSlot } from "./PillSlot";
import { PopupCard } from "./PopupCard";
import { popupStore, usePopups, type Popup } from "./popups";
import { useShellState } from "./shellState";
import { cutoutBox, edgeColor, fillColorAt, fillCss, pillRadii, pillWantsDarkText, stageFor } from "./stage";
import { usePanelKeys } from "./keys";
import { KeptFramesLayer, PromptCard } from "../plugins";
import { useView } from "./viewStore";
import "./panel.css";

const SPRING = { stiffness: 520, damping: 38, mass: 0.9 };
const EASE = [0.22, 1, 0.36, 1] as const;
const LEAVE = { opacity: 0, transition: { duration: 0.08 } };
/** In the open panel the face's centre line settles this far below the window's top edge. */
const FACE_LINE_Y = 23;

/** The popup on show while collapsed: the ringing alarm's, else the popup store's. */
function useShownPopup(expanded: boolean): Popup | null {
  const current = usePopups((s) => s.current);
  const alarms = useAlarmPrompts((s) => s.alarms);
  const now = useAlarmPrompts((s) => s.now);
  const alarm = useMemo(
    () => alarmPopup(alarms, now, (run) => void alarmPromptStore.getState().answer(run)),
    [alarms, now],
  );
  return shownPopup(expanded, alarm, current);
}

/** The last "shell://approach" value (null until one comes). */
function useApproach(): number | null {
  const [toward, setToward] = useState<number | null>(null);
  useEffect(() => {
    let off: (() => void) | null = null;
    let live = true;
    shellApi
      .onApproach((side) => setToward(typeof side === "number" ? side : null))
      .then(
        (stop) => (live ? (off = stop) : stop()),
        (err) => console.error("approach listener failed", err),
      );
    return () => {
      live = false;
      off?.();
    };
  }, []);
  return toward;
}

export function PanelPage() {
  usePanelTheme();
  usePanelKeys();
  const current = useAppearance((s) => s.current);
  const draft = useAppearance((s) => s.draft);
  const panel = usePanelStyleInUse();
  if (!current || !panel) return <div className="stage" />;
  return <Stage layout={current.layout} pill={draft ?? pillStyleInUse(current)} panelRadius={panel.radius} panelEdge={edgeColor(panel.background)} />;
}

interface StageProps {
  layout: AppearanceLayout;
  pill: PillStyle;
  panelRadius: number;
  panelEdge: string;
}

function Stage({ layout, pill, panelRadius, panelEdge }: StageProps) {
  const expanded = useShellState((s) => s.expanded);
  const slim = useShellState((s) => s.slim);
  const popup = useShownPopup(expanded);
  const popupHasActions = popup ? !!popup.actions?.length : null;
  const requestedPillWidth = useClaimedPillWidth();
  const stage = useMemo(
    () =>
      stageFor({
        layout,
        pill,
        panelRadius,
        expanded,
        slim,
        popup: popupHasActions === null ? null : { actions: popupHasActions },
        requestedPillWidth,
      }),
    [layout, pill, panelRadius, expanded, slim, popupHasActions, requestedPillWidth],
  );
  // Popups live only while collapsed.
  useEffect(() => {
    if (expanded) popupStore.getState().clear();
  }, [expanded]);
  const { target } = stage;
  const W = layout.windowWidth;

  const width = useSpring(target.width, SPRING);
  const height = useSpring(target.height, SPRING);
  const top = useSpring(target.top, SPRING);
  const rTop = useSpring(target.radiusTop, SPRING);
  const rBottom = useSpring(target.radiusBottom, SPRING);
  const E = useSpring(expanded ? 1 : 0, SPRING);
  const P = useSpring(stage.popupShown ? 1 : 0, SPRING);
  const G = useSpring(stage.widened ? 1 : 0, SPRING);

  useEffect(() => {
    width.set(target.width);
    height.set(target.height);
    top.set(target.top);
    rTop.set(target.radiusTop);
    rBottom.set(target.radiusBottom);
  }, [target, width, height, top, rTop, rBottom]);
  useEffect(() => E.set(expanded ? 1 : 0), [expanded, E]);
  useEffect(() => P.set(stage.popupShown ? 1 : 0), [stage.popupShown, P]);
  useEffect(() => G.set(stage.widened ? 1 : 0), [stage.widened, G]);

  // The back end lets clicks through everywhere but the banner.
  const bannerKey = JSON.stringify(stage.banner);
  const lastBanner = useRef<string | null>(null);
  useEffect(() => {
    if (lastBanner.current === bannerKey) return;
    lastBanner.current = bannerKey;
    shellApi.setBanner(stage.banner).catch((err) => console.error("banner failed", err));
  }, [bannerKey, stage.banner]);

  const pillLook = useTransform(E, [0, 0.3], [pill.opacity, 0]);
  const panelBg = useTransform(E, [0, 0.3], [0, 1]);
  const pillShadow = useTransform(E, [0, 0.3], [1, 0]);
  const fill = useTransform(() => Math.max(P.get(), G.get()) * pill.opacity);
  const outer = useTransform(() => Math.max(panelBg.get(), P.get() * 0.7));
  const inset = useTransform(width, (w) => (W - w) / 2);
  const clip = useTransform(
    () =>
      `inset(${top.get()}px ${inset.get()}px ${layout.panelHeight - top.get() - height.get()}px ${inset.get()}px round ${rTop.get()}px ${rTop.get()}px ${rBottom.get()}px ${rBottom.get()}px)`,
  );
  const scaleX = useTransform(width, (w) => w / layout.panelWidth);
  const scaleY = useTransform(height, (h) => h / layout.panelHeight);
  const earLeft = useTransform(inset, (i) => i - 10);
  const earRight = useTransform(inset, (i) => W - i);
  const faceShift = useTransform(E, [0, 1], [0, FACE_LINE_Y - layout.pillOffsetY - layout.pillHeight / 2]);

  const [pillRTop, pillRBottom] = pillRadii(pill, layout.pillHeight);
  const pillLeft = (W - stage.pillWidth) / 2;
  const dark = pillWantsDarkText(pill);
  const cutout = cutoutBox(pill);
  const showPillShadow = pill.shadow.blur > 0 && pill.shadow.opacity > 0 && !stage.slimShown;
  const shoulders = pill.offsetY === 0 && pill.shoulders > 0 && !stage.slimShown ? pill.shoulders : 0;
  const panelLeft = (W - layout.panelWidth) / 2;

  return (
    <div className="stage" style={{ width: W, height: layout.panelHeight }} data-expanded={expanded || undefined}>
      <motion.div
        className="stage-outer-shadow"
        style={{ left: panelLeft, width: layout.panelWidth, height: layout.panelHeight, borderRadius: panelRadius, scaleX, scaleY, opacity: outer }}
      />
      {showPillShadow && (
        <motion.div
          className="stage-pill-shadow"
          style={{
            left: pillLeft,
            top: layout.pillOffsetY,
            width: stage.pillWidth,
            height: layout.pillHeight,
            borderRadius: `${pillRTop}px ${pillRTop}px ${pillRBottom}px ${pillRBottom}px`,
            boxShadow: `0 ${pill.shadow.blur / 3}px ${pill.shadow.blur}px rgba(0, 0, 0, ${pill.shadow.opacity})`,
            opacity: pillShadow,
          }}
        />
      )}
      <Ear x={earLeft} top={top} size={10} color={panelEdge} opacity={panelBg} side="left" />
      <Ear x={earRight} top={top} size={10} color={panelEdge} opacity={panelBg} side="right" />
      {shoulders > 0 && (
        <>
          <Ear x={pillLeft - shoulders} top={0} size={shoulders} color={fillColorAt(pill.fill, pill.width, pill.height, 0, 0)} opacity={pillLook} side="left" />
          <Ear x={pillLeft + stage.pillWidth} top={0} size={shoulders} color={fillColorAt(pill.fill, pill.width, pill.height, pill.width, 0)} opacity={pillLook} side="right" />
        </>
      )}
      <motion.div className="stage-surface" style={{ width: W, height: layout.panelHeight, clipPath: clip }}>
        <motion.div className="stage-panel-bg" style={{ opacity: panelBg }} />
        <motion.div
          className="pill-body"
          style={{
            left: pillLeft,
            top: layout.pillOffsetY,
            width: stage.pillWidth,
            height: layout.pillHeight,
            background: fillCss(pill.fill),
            borderRadius: `${pillRTop}px ${pillRTop}px ${pillRBottom}px ${pillRBottom}px`,
            borderStyle: "solid",
            borderColor: pill.border.color,
            borderWidth: `${pill.offsetY !== 0 ? pill.border.width : 0}px ${pill.border.width}px ${pill.border.width}px`,
            opacity: pillLook,
          }}
        >
          {cutout && (
            <span
              className={"pill-cutout" + (pill.cutout.lens ? " lens" : "")}
              style={{ ...cutout, background: pill.cutout.color }}
            />
          )}
        </motion.div>
        <motion.div className="stage-fill" style={{ opacity: fill, background: fillCss(pill.fill) }} />
        <AnimatePresence>
          {expanded ? (
            <motion.div
              key="panel"
              className="stage-panel"
              style={{ left: panelLeft, width: layout.panelWidth, height: layout.panelHeight }}
              initial={{ opacity: 0, y: -10, scale: 0.97 }}
              animate={{ opacity: 1, y: 0, scale: 1, transition: { duration: 0.22, delay: 0.07, ease: EASE } }}
              exit={{ opacity: 0, transition: { duration: 0.08, ease: "easeIn" } }}
            >
              <Panel />
            </motion.div>
          ) : popup ? (
            <motion.div
              key={"popup:" + popup.key + ":" + popup.seq}
              className={"stage-popup" + (dark ? " dark-text" : "")}
              role={popup.urgent ? "alert" : "status"}
              style={{
                left: (W - stage.popupFrame.width) / 2,
                top: stage.popupFrame.top + (stage.face ? layout.pillHeight - 4 : 3),
                width: stage.popupFrame.width,
                height: 40 + (popup.actions?.length ? 38 : 0),
              }}
              initial={{ opacity: 0, y: -4 }}
              animate={{ opacity: 1, y: 0, transition: { duration: 0.22, delay: 0.1 } }}
              exit={LEAVE}
              onPointerEnter={() => popupStore.getState().hold(true)}
              onPointerLeave={() => popupStore.getState().hold(false)}
            >
              <PopupCard popup={popup} dismiss={() => popupStore.getState().dismiss()} />
            </motion.div>
          ) : stage.slimShown ? null : (
            <motion.div
              key="pill"
              className={"stage-pill" + (dark ? " dark-text" : "")}
              style={{
                left: (W - stage.pillWidth) / 2,
                top: layout.pillOffsetY,
                width: stage.pillWidth,
                height: layout.pillHeight,
                paddingInline: stage.face ? layout.pillHeight : 0,
              }}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1, transition: { duration: 0.22, delay: 0.12 } }}
              exit={LEAVE}
            >
              <PillSlot idleMark={!stage.face && pill.cutout.shape === "none"} />
            </motion.div>
          )}
        </AnimatePresence>
      </motion.div>
      <PluginLayers expanded={expanded} style={{ left: panelLeft, width: layout.panelWidth, height: layout.panelHeight }} />
      {stage.face && (
        <FaceLayer
          pill={pill}
          left={pillLeft}
          top={layout.pillOffsetY}
          width={stage.pillWidth}
          shift={faceShift}
          expanded={expanded}
          lineShown={stage.slimShown}
          popupShown={stage.popupShown}
        />
      )}
    </div>
  );
}

/** The plug-in frames over the panel (kept while it is closed) and the permission prompt. */
function PluginLayers({ expanded, style }: { expanded: boolean; style: CSSProperties }) {
  const shownWidgetId = useView((s) => (s.view.name === "widget" ? s.view.widgetId : null));
  return (
    <>
      <KeptFramesLayer expanded={expanded} shownWidgetId={shownWidgetId} style={style} />
      <div className="plugin-prompt-layer" style={style}>
        <PromptCard shown={expanded} />
      </div>
    </>
  );
}

interface FaceLayerProps {
  pill: PillStyle;
  left: number;
  top: number;
  width: number;
  shift: MotionValue<number>;
  expanded: boolean;
  lineShown: boolean;
  popupShown: boolean;
}

/** The face on the pill: steps aside while a claim shows, fades out while the line shows. */
function FaceLayer({ pill, left, top, width, shift, expanded, lineShown, popupShown }: FaceLayerProps) {
  const toward = useApproach();
  const mood = useFaceMood();
  const claimed = usePillClaimed();
  const alive = !lineShown;
  return (
    <motion.div
      className="stage-face"
      style={{ left, top, width, height: pill.height, y: shift }}
      animate={
        lineShown
          ? { opacity: 0, transition: { duration: 0.08 } }
          : { opacity: 1, transition: { duration: 0.22, delay: 0.07 } }
      }
    >
      <GaldrumFace
        pill={pill}
        width={width}
        toward={toward}
        mood={mood}
        beat={mood}
        flank={claimed && !expanded && !popupShown}
        alive={alive}
        antics={!expanded && alive}
        playful={expanded}
      />
    </motion.div>
  );
}

/** A concave corner of size s: transparent inside the quarter circle, the colour outside. */
function Ear({
  x,
  top,
  size,
  color,
  opacity,
  side,
}: {
  x: MotionValue<number> | number;
  top: MotionValue<number> | number;
  size: number;
  color: string;
  opacity: MotionValue<number>;
  side: "left" | "right";
}) {
  const at = side === "left" ? "0% 100%" : "100% 100%";
  return (
    <motion.div
      className="stage-ear"
      aria-hidden
      style={{
        left: x,
        top,
        width: size,
        height: size,
        opacity,
        background: `radial-gradient(circle at ${at}, transparent ${size - 0.5}px, ${color} ${size}px)`,
      }}
    />
  );
}
