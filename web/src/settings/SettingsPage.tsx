// The settings window: a sidebar of sections and the content area that shows
// one settings page at a time.
export function SettingsPage() {
  return (
    <div className="settings">
      <nav className="sidebar" aria-label="Settings" />
      <main className="content scroll" />
    </div>
  );
}
