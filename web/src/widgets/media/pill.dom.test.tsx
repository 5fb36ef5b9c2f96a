// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { boardWidget, mediaSnapshot } from "../../shared/records.testing";
import { domRoot } from "../../kit/domRoot.testing";
import { boardStore, mediaStore } from "../../stores";
import { scriptedBackEnd } from "../../stores/backEnd.testing";
import type { BoardWidget } from "../../shared/types/board";
import type { MediaSnapshot } from "../../shared/types/media";
import { useMediaPill } from "./pill";

const media = boardWidget({ id: "m1", kind: "media" });

const song = (status: MediaSnapshot["status"], extra: Partial<MediaSnapshot> = {}): MediaSnapshot =>
  mediaSnapshot({
    status,
    title: "Midnight City",
    artist: "M83",
    app: "YouTube",
    appId: "firefox",
    site: "YouTube",
    positionMs: null,
    durationMs: null,
    positionAtMs: null,
    canNext: false,
    canPrevious: false,
    ...extra,
  });

let claim: ReturnType<typeof useMediaPill> = null;

function Probe({ widgets }: { widgets: BoardWidget[] }) {
  claim = useMediaPill(widgets);
  return <div>{claim?.node}</div>;
}

beforeEach(() => {
  scriptedBackEnd().on("media_get_app_icon", () => null);
  boardStore.setState({ widgets: [media], disabledKinds: new Set() });
});

afterEach(() => {
  mediaStore.setState({ snapshot: null });
});

// After the hooks above: the root is made once they have run and unmounted before their clean-up.
const dom = domRoot();

describe("the media pill claim", () => {
  it("shows the source mark and the track text while playing, at priority 50 under key media", () => {
    mediaStore.setState({ snapshot: song("playing") });
    act(() => dom.root.render(<Probe widgets={[media]} />));
    expect([claim?.key, claim?.priority]).toEqual(["media", 50]);
    expect(dom.container.textContent).toBe("Midnight City — M83");
    // YouTube gets its own logo rather than the browser's icon.
    expect(dom.container.querySelector("svg.media-site-logo")).not.toBeNull();
  });

  it.each([
    ["paused", song("paused"), [media]],
    ["nothing reported", song("none"), [media]],
    ["no media widget on the board", song("playing"), []],
  ])("claims nothing when %s", (_case, snapshot, widgets) => {
    mediaStore.setState({ snapshot });
    act(() => dom.root.render(<Probe widgets={widgets} />));
    expect(claim).toBeNull();
  });

  it("falls back to the app name when the song has no title or artist", () => {
    mediaStore.setState({ snapshot: song("playing", { title: "", artist: "", site: null, app: "VLC" }) });
    act(() => dom.root.render(<Probe widgets={[media]} />));
    expect(dom.container.textContent).toBe("VLC");
  });
});
