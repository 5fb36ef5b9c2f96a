// A popup's content under the pill: icon, title, the detail and the sender,
// and its buttons.
import type { Popup } from "./popups";

export function PopupCard({ popup, dismiss }: { popup: Popup; dismiss: () => void }) {
  const { Icon } = popup;
  const detail = [popup.detail, popup.from].filter(Boolean).join(" · ");
  return (
    <div className={"popup-card" + (popup.urgent ? " urgent" : "")}>
      <div className="popup-line">
        <Icon size={15} className="popup-icon" />
        <div className="popup-text">
          <span className="popup-title">{popup.title}</span>
          {detail && <span className="popup-detail">{detail}</span>}
        </div>
      </div>
      {popup.actions && popup.actions.length > 0 && (
        <div className="popup-actions">
          {popup.actions.map((action) => (
            <button
              key={action.label}
              type="button"
              className={"chip small" + (action.primary ? " primary" : "")}
              onClick={() => {
                void Promise.resolve()
                  .then(action.run)
                  .catch((err) => console.error("popup action failed", err));
                if (!popup.urgent) dismiss();
              }}
            >
              {action.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
