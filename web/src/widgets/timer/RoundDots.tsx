// n dots, the first r of them lit.
export function RoundDots({ lit, n }: { lit: number; n: number }) {
  return (
    <span className="round-dots" aria-hidden="true">
      {Array.from({ length: n }, (_, i) => (
        <span key={i} className={"round-dot" + (i < lit ? " lit" : "")} />
      ))}
    </span>
  );
}
