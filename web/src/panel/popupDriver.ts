// The popup driver: loads the preferences, raises the timer popup on each
// new finish and the media popup on each new song while their kinds are on
// the board, and shows the sample when the settings window asks for it.
import { boardStore, isKindPresent, mediaStore, setSyncReaction, timerStore } from "../stores";
import { isNewSong, mediaPopup, popupStore, SAMPLE_POPUP, timerPopup } from "./popups";

export function startPopupDriver(): () => void {
  const store = popupStore.getState();
  void store.loadPrefs();
  const timer = () => timerStore.getState();
  const stops = [
    timerStore.subscribe((state, previous) => {
      const finish = state.lastFinish;
      if (!finish || finish === previous.lastFinish || !isKindPresent(boardStore.getState(), "timer")) return;
      if (finish.finished.phase === "focus" && state.settings.breakOverlay) return;
      popupStore.getState().show(
        timerPopup(finish, {
          extend: (ms) => timer().extend(ms),
          delayBreak: (ms) => timer().delayBreak(ms),
          next: () => timer().next(),
          pause: () => timer().pause(),
        }),
      );
    }),
    mediaStore.subscribe((state, previous) => {
      if (state.snapshot === previous.snapshot || !isKindPresent(boardStore.getState(), "media")) return;
      if (isNewSong(previous.snapshot, state.snapshot)) popupStore.getState().show(mediaPopup(state.snapshot!));
    }),
    setSyncReaction("popups", async (payload) => {
      await popupStore.getState().loadPrefs();
      if (payload.preview === true) popupStore.getState().show(SAMPLE_POPUP, true);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
