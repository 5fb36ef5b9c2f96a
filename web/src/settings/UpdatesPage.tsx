// Updates: the running version, the updater's state and its one button.
import { Download, RefreshCw } from "lucide-react";
import { useState } from "react";
import { updateApi } from "../ipc";
import { offerShown, updateStore, useUpdates } from "../stores";
import { Group, Note, Page, Row } from "./blocks";
import { updateDescription } from "./updateText";

export function UpdatesPage() {
  const status = useUpdates((s) => s.status);
  const [failed, setFailed] = useState(false);

  const run = async (action: typeof updateApi.check) => {
    setFailed(false);
    try {
      updateStore.getState().set(await action());
    } catch (err) {
      console.error("update failed", err);
      setFailed(true);
    }
  };

  return (
    <Page title="About">
      {status !== null && (
        <Group title="Updates">
          <Row
            icon={<span className="brand-pill small" aria-hidden><i /><i /></span>}
            title={`Tobri Galdrum ${status.current}`}
            desc={updateDescription(status)}
          >
            {offerShown(status) ? (
              <button type="button" className="chip primary" onClick={() => void run(updateApi.install)}>
                <Download size={14} /> Update now
              </button>
            ) : (
              <button
                type="button"
                className="chip"
                disabled={status.state === "checking" || status.state === "downloading" || status.state === "installing"}
                onClick={() => void run(updateApi.check)}
              >
                <RefreshCw size={14} /> Check for updates
              </button>
            )}
          </Row>
          {offerShown(status) && status.notes && <p className="update-notes">{status.notes}</p>}
          {failed && <Note tone="error">Something went wrong. Try again.</Note>}
        </Group>
      )}
    </Page>
  );
}
