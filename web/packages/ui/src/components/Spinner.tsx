export type SpinnerSize = "sm" | "md" | "lg";
const PX: Record<SpinnerSize, number> = { sm: 14, md: 16, lg: 24 };

export interface SpinnerProps {
  size?: SpinnerSize;
  label?: string;
  className?: string;
}

/** A rotating arc over a faint circle; with a label it is announced as a status. */
export function Spinner({ size = "md", label, className }: SpinnerProps) {
  const px = PX[size];
  const svg = (
    <svg className={`kv-spinner ${className ?? ""}`.trim()} width={px} height={px} viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.2" strokeWidth="3" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
  if (!label) return svg;
  return (
    <span role="status" style={{ display: "inline-flex" }}>
      {svg}
      <span className="kv-sr-only">{label}</span>
    </span>
  );
}
