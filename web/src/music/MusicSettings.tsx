// The "YT Music" section of the media settings page: get, update or remove
// the yt-dlp helper tool, and the lyrics-on-the-tobri setting.
import { Loader2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { errorMessage } from "../ipc/ipcError";
import { musicApi, type YtDlpStatus } from "./api";
import { musicStore, useMusic } from "./musicStore";

export const YT_MUSIC_DESCRIPTION =
  "Search YT Music and play songs right in the tobri, with recently played. It uses yt-dlp, an open-source downloader that's fetched from GitHub when you turn this on. It's unofficial and goes against YouTube's terms, so it's up to you.";

function Row({ title, desc, children }: { title: string; desc: string; children: ReactNode }) {
  return (
    <div className="row">
      <div>
        <div className="row-title">{title}</div>
        <div className="row-desc">{desc}</div>
      </div>
      <div className="row-control">{children}</div>
    </div>
  );
}

/** Hour and two-digit minute of a time. */
function clockText(ms: number): string {
  const at = new Date(ms);
  return `${at.getHours()}:${String(at.getMinutes()).padStart(2, "0")}`;
}

export function versionDescription(status: YtDlpStatus): string {
  if (status.busy === "updating") return "Updating…";
  if (status.updateAvailable && status.latest) return `Version ${status.latest} is available.`;
  if (status.checkedAtMs === null) return "Checked for updates on every search and play.";
  return `Up to date (checked at ${clockText(status.checkedAtMs)}). Also checked on every search and play.`;
}

export function MusicSettings() {
  const status = useMusic((s) => s.status);
  const tobriLyrics = useMusic((s) => s.tobriLyrics);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void musicStore
      .getState()
      .init()
      .then((off) => (live ? (stop = off) : off()));
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  const run = async (action: () => Promise<YtDlpStatus>) => {
    setRunning(true);
    setFailure(null);
    try {
      const next = await action();
      musicStore.setState({ status: next });
    } catch (err) {
      setFailure(errorMessage(err));
    } finally {
      setRunning(false);
    }
  };

  const busy = running || !!status?.busy;
  const installing = status?.busy === "installing";

  let rows: ReactNode = null;
  if (status && status.installed === null) {
    rows = (
      <Row title="Get YT Music" desc={installing ? "Downloading yt-dlp (about 25 MB)…" : "Downloads yt-dlp (about 25 MB)."}>
        <button type="button" className="chip small primary" disabled={busy} onClick={() => void run(musicApi.install)}>
          {installing ? "Getting…" : "Get YT Music"}
        </button>
      </Row>
    );
  } else if (status) {
    const update = status.updateAvailable && status.latest;
    rows = (
      <>
        <Row title={`yt-dlp ${status.installed}`} desc={versionDescription(status)}>
          {update ? (
            <button type="button" className="chip small primary" disabled={busy} onClick={() => void run(musicApi.update)}>
              Update to {status.latest}
            </button>
          ) : (
            <button type="button" className="chip small" disabled={busy} onClick={() => void run(musicApi.checkUpdate)}>
              {busy && <Loader2 size={12} className="music-spin" aria-hidden="true" />} Check for updates
            </button>
          )}
        </Row>
        <Row
          title="Lyrics on the tobri"
          desc="While a YT Music song plays, the tobri widens to show the line being sung, when the song has synced lyrics."
        >
          <label className="switch">
            <input
              type="checkbox"
              checked={tobriLyrics}
              aria-label="Lyrics on the tobri"
              onChange={() => void musicStore.getState().setTobriLyrics(!tobriLyrics)}
            />
            <span className="switch-track" />
          </label>
        </Row>
        <Row title="Remove YT Music" desc="Deletes yt-dlp. Your recently played songs stay.">
          <button type="button" className="chip small" disabled={busy} onClick={() => void run(musicApi.remove)}>
            Remove
          </button>
        </Row>
      </>
    );
  }

  return (
    <section className="group" aria-label="YT Music">
      <div className="group-head">
        <div>
          <h2>YT Music</h2>
          <p className="group-desc">{YT_MUSIC_DESCRIPTION}</p>
        </div>
      </div>
      <div className="group-card">{rows}</div>
      {failure && (
        <p className="note error" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
