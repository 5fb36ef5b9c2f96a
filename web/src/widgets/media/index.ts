// The media widget kind: what is playing on the computer, with art, progress
// and controls, and the pill claim while it plays.
import { Disc3 } from "lucide-react";
import type { WidgetDefinition } from "../definition";
import { MusicSettings } from "../../music";
import { MediaExpanded } from "./MediaExpanded";
import { MediaTile } from "./MediaTile";
import { useMediaPill } from "./pill";
import { startMedia } from "./start";
import "./media.css";

export const mediaWidget: WidgetDefinition = {
  kind: "media",
  title: "Media",
  Icon: Disc3,
  minSize: { w: 2, h: 2 },
  Tile: MediaTile,
  Expanded: MediaExpanded,
  Settings: MusicSettings,
  usePill: useMediaPill,
  init: startMedia,
};
