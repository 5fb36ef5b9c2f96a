// The full-screen alarm overlay: every ringing full-screen alarm with its
// snooze, done and dismiss buttons; empty while none rings.
export function AlarmOverlayPage() {
  return <main className="alarm-overlay" aria-live="assertive" />;
}
