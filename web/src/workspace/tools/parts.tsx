// Small pieces the vault tools share: a titled section and a labelled choice list.
import { useId, type ReactNode, type SelectHTMLAttributes } from "react";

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

/** A labelled native choice list, looking like the design system's fields. */
export function SelectField({ label, children, ...rest }: { label: string; children: ReactNode } & SelectHTMLAttributes<HTMLSelectElement>) {
  const id = useId();
  return (
    <div className="kv-field">
      <label className="kv-field__label" htmlFor={id}>
        {label}
      </label>
      <select id={id} className="kv-input" {...rest}>
        {children}
      </select>
    </div>
  );
}
