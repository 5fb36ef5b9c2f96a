import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptedBackEnd, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { mediaStore } from "../stores/media";
import type { MusicTrack } from "./api";
import { createPlayer, PLAY_FAILED_TEXT, PLAYER_SETTINGS_KEY, readSettings, type DeviceInfo } from "./player";
import { FakeAudio, song } from "./testing";

async function flush() {
  for (let i = 0; i < 60; i++) await Promise.resolve();
}

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe("saved player settings", () => {
  it.each([
    ["nothing saved", null, { volume: 1, muted: false, repeat: "off", shuffle: false, device: "" }],
    ["unreadable", "{not json", { volume: 1, muted: false, repeat: "off", shuffle: false, device: "" }],
    [
      "every value valid",
      JSON.stringify({ volume: 0.4, muted: true, repeat: "one", shuffle: true, device: "usb" }),
      { volume: 0.4, muted: true, repeat: "one", shuffle: true, device: "usb" },
    ],
    [
      "invalid values are left at their defaults",
      JSON.stringify({ volume: 1.5, muted: "yes", repeat: "sometimes", shuffle: 1, device: 7 }),
      { volume: 1, muted: false, repeat: "off", shuffle: false, device: "" },
    ],
  ])("%s", (_case, text, expected) => {
    expect(readSettings(text)).toEqual(expected);
  });
});

describe("player", () => {
  let backEnd: ScriptedBackEnd;
  let audio: FakeAudio;
  let storage: MemoryStorage;
  let now: number;
  let plays: { track: MusicTrack; fresh: boolean }[];
  let radios: string[];
  let radioAnswer: (videoId: string) => MusicTrack[];

  const make = (extra: Parameters<typeof createPlayer>[0] = {}) =>
    createPlayer({
      createAudio: () => (audio = new FakeAudio()),
      now: () => now,
      random: () => 0,
      storage,
      devices: null,
      ...extra,
    });

  beforeEach(() => {
    vi.useFakeTimers();
    now = 1_000_000;
    storage = new MemoryStorage();
    plays = [];
    radios = [];
    radioAnswer = () => [];
    mediaStore.getState().setPlayer(null);
    backEnd = scriptedBackEnd();
    backEnd.on("music_play", (args) => {
      const a = args as { track: MusicTrack; fresh: boolean };
      plays.push(a);
      return { url: `https://stream.googlevideo.com/${a.track.videoId}?n=${plays.length}`, expiresAtMs: now + 6 * 3600_000 };
    });
    backEnd.on("music_radio", (args) => {
      const id = (args as { videoId: string }).videoId;
      radios.push(id);
      return radioAnswer(id);
    });
    backEnd.on("music_recents", () => []);
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const list = [song(1), song(2), song(3), song(4)];

  it("plays a song of a list, publishes its snapshot and hands the panel's controls to itself", async () => {
    const player = make();
    await player.getState().play(song(2), list);
    await flush();
    expect(plays).toEqual([{ track: song(2), fresh: false }]);
    expect(audio.src).toBe("https://stream.googlevideo.com/video000002?n=1");
    expect(audio.preload).toBe("auto");
    const shown = mediaStore.getState().snapshot!;
    expect(shown).toMatchObject({
      status: "playing",
      title: "Song 2",
      artist: "Artist 2",
      album: "",
      app: "YT Music",
      appId: null,
      site: "YouTube Music",
      artKey: "yt:https://i.ytimg.com/vi/2/art.jpg",
      positionMs: 0,
      durationMs: 200_000,
      positionAtMs: now,
      canPlayPause: true,
      canNext: true,
    });
    // The art URL is cached under the art key.
    expect(mediaStore.getState().art["yt:https://i.ytimg.com/vi/2/art.jpg"]).toBe("https://i.ytimg.com/vi/2/art.jpg");
    await mediaStore.getState().control("playPause");
    expect(audio.paused).toBe(true);
    expect(mediaStore.getState().snapshot!.status).toBe("paused");
    await mediaStore.getState().control("next");
    await flush();
    expect(player.getState().track).toEqual(song(3));
  });

  it("while the stream is resolved, shows the song as loading and paused at 0", async () => {
    backEnd.hold("music_play");
    const player = make();
    void player.getState().play(song(1));
    await flush();
    expect(player.getState().loading).toBe("video000001");
    expect(mediaStore.getState().snapshot).toMatchObject({ status: "paused", positionMs: 0, positionAtMs: null, canPlayPause: false });
  });

  it.each([
    ["2 seconds in goes to the previous song", 2, song(1)],
    ["4 seconds in restarts the song", 4, song(2)],
  ])("Previous %s", async (_case, seconds, expected) => {
    const player = make();
    await player.getState().play(song(2), list);
    audio.currentTime = seconds;
    await player.getState().control("previous");
    await flush();
    expect(player.getState().track).toEqual(expected);
    if (expected.videoId === "video000002") expect(audio.currentTime).toBe(0);
  });

  it("Next on the last song wraps with repeat all and does nothing with repeat off", async () => {
    const player = make();
    await player.getState().play(song(4), list);
    await flush();
    expect(mediaStore.getState().snapshot!.canNext).toBe(false);
    await player.getState().control("next");
    expect(player.getState().track).toEqual(song(4));
    player.getState().cycleRepeat();
    expect(player.getState().repeat).toBe("all");
    expect(mediaStore.getState().snapshot!.canNext).toBe(true);
    await player.getState().control("next");
    await flush();
    expect(player.getState().track).toEqual(song(1));
    expect(JSON.parse(storage.getItem(PLAYER_SETTINGS_KEY)!)).toMatchObject({ repeat: "all" });
  });

  it("the end of a song plays the next one, repeats it with repeat one, and stops after the last", async () => {
    const player = make();
    await player.getState().play(song(3), list);
    audio.finish();
    await flush();
    expect(player.getState().track).toEqual(song(4));
    player.getState().cycleRepeat();
    player.getState().cycleRepeat();
    expect(player.getState().repeat).toBe("one");
    audio.currentTime = 150;
    audio.finish();
    await flush();
    expect(player.getState().track).toEqual(song(4));
    expect(audio.currentTime).toBe(0);
    expect(audio.paused).toBe(false);
    player.getState().cycleRepeat();
    audio.finish();
    await flush();
    expect(mediaStore.getState().snapshot!.status).toBe("stopped");
  });

  it("a single song is a radio: up next is asked once per song when at most 2 follow; a playlist's song never asks", async () => {
    radioAnswer = (id) => (id === "video000001" ? [song(1), song(5), song(6)] : [song(7)]);
    const player = make();
    await player.getState().play(song(1));
    await flush();
    expect(radios).toEqual(["video000001"]);
    expect(mediaStore.getState().snapshot!.canNext).toBe(true);
    await player.getState().control("next");
    await flush();
    expect(player.getState().track).toEqual(song(5));
    // One song follows: the up-next list of this song is asked.
    expect(radios).toEqual(["video000001", "video000005"]);
    await player.getState().control("previous");
    await flush();
    await player.getState().control("next");
    await flush();
    // Already asked for both songs.
    expect(radios).toEqual(["video000001", "video000005"]);

    radios.length = 0;
    await player.getState().play(song(4), list);
    await flush();
    expect(radios).toEqual([]);
  });

  it("a failed up-next request may be asked again on the next start of that song", async () => {
    let fail = true;
    backEnd.on("music_radio", (args) => {
      radios.push((args as { videoId: string }).videoId);
      if (fail) throw { kind: "invalidState", message: "offline" };
      return [song(8)];
    });
    const player = make();
    await player.getState().play(song(1));
    await flush();
    fail = false;
    await player.getState().control("previous");
    audio.currentTime = 0;
    await player.getState().play(song(1));
    await flush();
    expect(radios).toEqual(["video000001", "video000001"]);
  });

  it("an answer of an older start is dropped", async () => {
    backEnd.hold("music_play");
    const player = make();
    void player.getState().play(song(1), list);
    void player.getState().play(song(2), list);
    await flush();
    const [first, second] = backEnd.held;
    second.resolve({ url: "https://stream.googlevideo.com/two", expiresAtMs: null });
    await flush();
    first.resolve({ url: "https://stream.googlevideo.com/one", expiresAtMs: null });
    await flush();
    expect(player.getState().track).toEqual(song(2));
    expect(audio.src).toBe("https://stream.googlevideo.com/two");
  });

  it("a refused play request of the page is not an error; a back-end failure is", async () => {
    const player = make();
    await player.getState().play(song(1));
    audio.refuseNextPlay = new DOMException("not allowed", "NotAllowedError");
    await player.getState().play(song(2));
    expect(player.getState().error).toBeNull();
    backEnd.on("music_play", () => {
      throw { kind: "invalidState", message: "Get YT Music in Settings → Media first." };
    });
    await player.getState().play(song(3));
    expect(player.getState()).toMatchObject({ loading: null, error: "Get YT Music in Settings → Media first." });
  });

  it("a broken stream 10 s in reloads at 10 s after 300 ms, asks a fresh URL on the fifth error and gives up after four more", async () => {
    const player = make();
    await player.getState().play(song(1));
    await flush();
    audio.currentTime = 10;
    audio.breakDown();
    const loads = audio.loads;
    vi.advanceTimersByTime(299);
    expect(audio.loads).toBe(loads);
    vi.advanceTimersByTime(1);
    expect(audio.loads).toBe(loads + 1);
    expect(audio.currentTime).toBe(10);
    await flush();
    expect(audio.paused).toBe(false);
    for (const delay of [800, 1500, 3000]) {
      audio.breakDown();
      vi.advanceTimersByTime(delay);
      await flush();
      expect(audio.currentTime).toBe(10);
    }
    expect(plays.map((p) => p.fresh)).toEqual([false]);
    audio.breakDown();
    await flush();
    expect(plays.map((p) => p.fresh)).toEqual([false, true]);
    expect(audio.currentTime).toBe(10);
    for (const delay of [300, 800, 1500, 3000]) {
      audio.breakDown();
      vi.advanceTimersByTime(delay);
      await flush();
    }
    expect(player.getState().error).toBeNull();
    audio.breakDown();
    await flush();
    expect(plays).toHaveLength(2);
    expect(player.getState().error).toBe(PLAY_FAILED_TEXT);
    expect(mediaStore.getState().snapshot!.status).toBe("paused");
  });

  it("a retry timer of an older start does nothing", async () => {
    const player = make();
    await player.getState().play(song(1), list);
    audio.currentTime = 30;
    audio.breakDown();
    await player.getState().play(song(2), list);
    await flush();
    const loads = audio.loads;
    vi.advanceTimersByTime(300);
    expect(audio.loads).toBe(loads);
  });

  it("play or pause near the stream's expiry renews the stream at the current position", async () => {
    const player = make();
    await player.getState().play(song(1));
    await flush();
    audio.currentTime = 42;
    await player.getState().control("playPause");
    expect(audio.paused).toBe(true);
    now += 6 * 3600_000 - 59_000;
    await player.getState().control("playPause");
    await flush();
    expect(plays.map((p) => p.fresh)).toEqual([false, true]);
    expect(audio.currentTime).toBe(42);
    expect(audio.paused).toBe(false);
  });

  it("shuffle puts the current song first and keeps up-next insertions right after it", async () => {
    const player = make();
    player.getState().toggleShuffle();
    await player.getState().play(song(3), list);
    await flush();
    // random() = 0: Fisher–Yates over [1, 2, 4] gives [2, 4, 1].
    const order: string[] = [];
    for (let i = 0; i < 3; i++) {
      await player.getState().control("next");
      await flush();
      order.push(player.getState().track!.title);
    }
    expect(order).toEqual(["Song 2", "Song 4", "Song 1"]);
    player.getState().playNext(song(3));
    await player.getState().control("next");
    await flush();
    expect(mediaStore.getState().snapshot!.canNext).toBe(false);
    await player.getState().play(song(1), list);
    player.getState().playNext(song(9));
    player.getState().playNext(song(1));
    await player.getState().control("next");
    await flush();
    expect(player.getState().track).toEqual(song(9));
  });

  describe("a list holding one song twice", () => {
    const twice = [song(1), song(2), song(1), song(3)];
    const titles = async (player: ReturnType<typeof make>, action: "next" | "previous", steps: number) => {
      const seen: string[] = [];
      for (let i = 0; i < steps; i++) {
        audio.currentTime = 2;
        await player.getState().control(action);
        await flush();
        seen.push(player.getState().track!.title);
      }
      return seen;
    };

    it("Next and Previous move on from the copy that plays", async () => {
      const player = make();
      await player.getState().play(song(1), twice);
      await flush();
      expect(await titles(player, "next", 3)).toEqual(["Song 2", "Song 1", "Song 3"]);
      expect(mediaStore.getState().snapshot!.canNext).toBe(false);
      expect(await titles(player, "previous", 3)).toEqual(["Song 1", "Song 2", "Song 1"]);
      // Back on the first copy: nothing comes before it.
      await player.getState().control("previous");
      await flush();
      expect(plays).toHaveLength(7);
    });

    it("plays the copy asked for, and the end of it goes on to the song after that copy", async () => {
      const player = make();
      await player.getState().play(song(1), twice, 2);
      await flush();
      expect(mediaStore.getState().snapshot!.canNext).toBe(true);
      audio.finish();
      await flush();
      expect(player.getState().track).toEqual(song(3));
      expect(await titles(player, "previous", 1)).toEqual(["Song 1"]);
      expect(await titles(player, "previous", 1)).toEqual(["Song 2"]);
    });

    it("shuffle keeps the other copy in the play order, and turning it off goes on from the playing copy", async () => {
      const player = make();
      player.getState().toggleShuffle();
      await player.getState().play(song(1), twice, 2);
      await flush();
      // random() = 0: Fisher–Yates over the other places [1, 2, 3] gives [2, 3, 1].
      expect(await titles(player, "next", 3)).toEqual(["Song 2", "Song 3", "Song 1"]);
      expect(mediaStore.getState().snapshot!.canNext).toBe(false);
      await player.getState().play(song(1), twice, 2);
      player.getState().toggleShuffle();
      expect(await titles(player, "next", 1)).toEqual(["Song 3"]);
    });
  });

  it("volume, mute and seek act on the element and volume and mute are saved", async () => {
    const player = make();
    player.getState().toggleMute();
    player.getState().setVolume(0.5);
    expect(player.getState()).toMatchObject({ volume: 0.5, muted: false });
    player.getState().setVolume(-3);
    expect(player.getState().volume).toBe(0);
    await player.getState().play(song(1));
    expect(audio.volume).toBe(0);
    await player.getState().control("playPause");
    player.getState().seek(61_500);
    expect(audio.currentTime).toBe(61.5);
    expect(audio.paused).toBe(false);
    expect(JSON.parse(storage.getItem(PLAYER_SETTINGS_KEY)!)).toEqual({ volume: 0, muted: false, repeat: "off", shuffle: false, device: "" });
  });

  it("lists outputs with their labels, falls back to the default when the stored one is gone, and reports a failed switch", async () => {
    let devices: DeviceInfo[] = [
      { deviceId: "default", kind: "audiooutput", label: "Default" },
      { deviceId: "communications", kind: "audiooutput", label: "Comms" },
      { deviceId: "mic", kind: "audioinput", label: "Microphone" },
      { deviceId: "hdmi", kind: "audiooutput", label: "HDMI" },
      { deviceId: "usb", kind: "audiooutput", label: "" },
    ];
    const changes: (() => void)[] = [];
    storage.setItem(PLAYER_SETTINGS_KEY, JSON.stringify({ device: "usb" }));
    const player = make({
      devices: { enumerateDevices: async () => devices, addEventListener: (_t, listener) => void changes.push(listener) },
    });
    await player.getState().listDevices();
    expect(player.getState().devices).toEqual([
      { id: "", label: "System default" },
      { id: "hdmi", label: "HDMI" },
      { id: "usb", label: "Output 2" },
    ]);
    await player.getState().play(song(1));
    expect(audio.sinkId).toBe("usb");
    devices = devices.filter((d) => d.deviceId !== "usb");
    changes[0]();
    await flush();
    expect(player.getState().device).toBe("");
    expect(audio.sinkId).toBe("");
    await player.getState().setDevice("gone");
    expect(player.getState()).toMatchObject({ device: "", error: "Couldn't switch output: device not found" });
    await player.getState().setDevice("hdmi");
    expect(audio.sinkId).toBe("hdmi");
    expect(JSON.parse(storage.getItem(PLAYER_SETTINGS_KEY)!).device).toBe("hdmi");
  });

  it("without device enumeration the list is empty", async () => {
    const player = make();
    await player.getState().listDevices();
    expect(player.getState().devices).toEqual([]);
  });
});
