// The media kind's start-up in a page: the media store, the activity signal
// that tells the back end whether anyone on the board needs media updates, and
// the player bridge that keeps pinned media windows in step with the panel's
// own player.
//
// The panel's player is whatever sits in the media store's `player` (the music
// player puts its snapshot there with `setPlayer` and registers its controls
// with `setPlayerController`); the bridge mirrors that to the other windows.
import { errorMessage, mediaApi, onEvent } from "../../ipc";
import { currentLabel, emit } from "../../platform";
import { pluginStore } from "../../plugins";
import { boardStore, isKindPresent, mediaStore } from "../../stores";
import type { StopFn } from "../../shared/stopBag";
import type { MediaAction, MediaSnapshot } from "../../shared/types/media";
import { musicStore } from "../../music";
import { mediaWanted } from "./mediaView";

export const PLAYER_EVENT = "media://player";
export const PLAYER_ASK_EVENT = "media://player-ask";
export const PLAYER_CONTROL_EVENT = "media://player-control";

export interface PlayerMessage {
  player: MediaSnapshot | null;
  art: string | null;
}

/** Sends `media_set_active` whenever the wanted value differs from the last one sent. */
export function startActivitySignal(): StopFn {
  let sent: boolean | null = null;
  const check = () => {
    const board = boardStore.getState();
    const wanted = mediaWanted(isKindPresent(board, "media"), board.widgets ?? [], pluginStore.getState().plugins);
    if (wanted === sent) return;
    sent = wanted;
    mediaApi.setActive(wanted).catch((err) => {
      // Forgotten, so the next change sends again.
      if (sent === wanted) sent = null;
      console.error("[media] activity signal failed:", errorMessage(err));
    });
  };
  check();
  const offBoard = boardStore.subscribe(check);
  const offPlugins = pluginStore.subscribe(check);
  return () => {
    offBoard();
    offPlugins();
  };
}

function playerMessage(): PlayerMessage {
  const { player, art } = mediaStore.getState();
  return { player, art: (player?.artKey && art[player.artKey]) || null };
}

/** The panel answers for its player; other windows follow it and hand their controls to it. */
export async function startPlayerBridge(label = currentLabel()): Promise<StopFn> {
  const stops: StopFn[] = [];
  const stopAll = () => stops.splice(0).forEach((stop) => stop());
  try {
    if (label === "main") {
      const tell = () => void emit(PLAYER_EVENT, playerMessage()).catch(() => {});
      let last = mediaStore.getState().player;
      stops.push(
        mediaStore.subscribe((s) => {
          if (s.player === last) return;
          last = s.player;
          tell();
        }),
      );
      stops.push(await onEvent<unknown>(PLAYER_ASK_EVENT, tell));
      stops.push(
        await onEvent<MediaAction>(PLAYER_CONTROL_EVENT, (action) => {
          if (action === "playPause" || action === "next" || action === "previous") void mediaStore.getState().control(action);
        }),
      );
    } else {
      stops.push(mediaStore.getState().setPlayerController((action) => emit(PLAYER_CONTROL_EVENT, action)));
      stops.push(
        await onEvent<PlayerMessage>(PLAYER_EVENT, (message) => {
          mediaStore.getState().setPlayer(message?.player ?? null, message?.art ?? null);
        }),
      );
      await emit(PLAYER_ASK_EVENT, null);
    }
  } catch (err) {
    stopAll();
    throw err;
  }
  return stopAll;
}

/** The `init` of the media kind: one stop function for all it started. */
export async function startMedia(): Promise<StopFn> {
  const stops: StopFn[] = [];
  try {
    stops.push(await mediaStore.getState().init());
    stops.push(await musicStore.getState().init());
    stops.push(startActivitySignal());
    stops.push(await startPlayerBridge());
  } catch (err) {
    stops.splice(0).forEach((stop) => stop());
    throw err;
  }
  return () => stops.splice(0).forEach((stop) => stop());
}
