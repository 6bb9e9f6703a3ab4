// Small pieces the vault tools share: a titled section.
import { useId, type ReactNode } from "react";

export function ToolSection({ title, intro, children }: { title: string; intro?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="kv-tools-section" aria-labelledby={id}>
      <h3 id={id} className="kv-tools-section__title">
        {title}
      </h3>
      {intro && <p className="kv-tools-muted">{intro}</p>}
      {children}
    </section>
  );
}
