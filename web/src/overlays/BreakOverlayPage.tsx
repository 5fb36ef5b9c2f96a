// The full-screen break overlay: the phase, a large clock, a break suggestion
// and the break buttons. Nothing shows until a timer snapshot is known.
export function BreakOverlayPage() {
  return null;
}
