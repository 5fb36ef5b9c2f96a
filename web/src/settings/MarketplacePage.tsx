// Marketplace: search the reviewed plug-ins and open the install sheet.
import { BadgeCheck, Puzzle, Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorMessage, pluginsApi } from "../ipc";
import { pluginStore, usePlugins } from "../plugins";
import type { MarketEntry } from "../shared/types/plugins";
import { Note, Page } from "./blocks";
import type { Route } from "./routes";

export const SEARCH_DELAY_MS = 250;

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function Card({ entry }: { entry: MarketEntry }) {
  const installed = usePlugins((s) => s.plugins?.find((p) => p.id === entry.id) ?? null);
  const publisher = (entry.publisher ?? {}) as { name?: string; verified?: boolean };
  const version = text(entry.version);
  const same = installed !== null && installed.source.kind === "marketplace" && installed.manifest.version === version;
  const name = text(entry.name) || entry.id;
  return (
    <article className="market-card" aria-label={name}>
      <div className="market-card-head">
        <span className="market-icon">
          <Puzzle size={20} />
        </span>
        <div>
          <h3>{name}</h3>
          <div className="muted small publisher">
            {publisher.name}
            {publisher.verified && <BadgeCheck size={13} className="verified-mark" aria-label="Verified" />}
          </div>
        </div>
      </div>
      <p className="market-desc">{text(entry.description)}</p>
      <div className="market-card-foot">
        <span className="muted small">v{version}</span>
        {same ? (
          <span className="badge">Installed</span>
        ) : (
          <button type="button" className="chip primary small" onClick={() => void pluginStore.getState().showMarket(entry.id)}>
            {installed ? "Update" : "Install"}
          </button>
        )}
      </div>
    </article>
  );
}

export function MarketplacePage({ route }: { route: Route }) {
  const openId = route.arg;
  const [query, setQuery] = useState("");
  const [entries, setEntries] = useState<MarketEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    if (openId === null) return;
    void pluginStore.getState().showMarket(openId);
    history.replaceState(null, "", "#marketplace");
    // every navigation to an id opens it again, also the same id
  }, [route, openId]);

  useEffect(() => {
    const asked = ++latest.current;
    const timer = setTimeout(() => {
      pluginsApi.marketCatalog(query).then(
        (answer) => {
          if (asked !== latest.current) return;
          setEntries(answer.plugins);
          setError(null);
        },
        (err) => {
          if (asked === latest.current) setError(errorMessage(err));
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  return (
    <Page
      title="Marketplace"
      desc="Plugins reviewed by Tobri Galdrum. Each runs in a sandbox and asks before doing anything sensitive."
    >
      <label className="search-field">
        <Search size={15} aria-hidden />
        <input
          className="input"
          type="search"
          placeholder="Search plugins…"
          aria-label="Search plugins"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </label>
      {error !== null && <Note tone="error">{error}</Note>}
      {entries === null && error === null && <Note>Loading the marketplace…</Note>}
      {entries !== null && entries.length === 0 && <Note>No plugins found.</Note>}
      {entries !== null && entries.length > 0 && (
        <div className="market-grid">
          {entries.map((e) => (
            <Card key={e.id} entry={e} />
          ))}
        </div>
      )}
    </Page>
  );
}
