// The galdrum face and presence.
import "./face.css";

export { GaldrumFace, type FaceProps } from "./Face";
export { useFaceMood } from "./useMood";
export { presenceStore, usePresence, startPresence } from "./presence";
export { faceCueStore, cueReaction, takeCue, startCueWatchers } from "./cues";
export * from "./expressions";
