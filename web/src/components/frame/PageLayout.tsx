// The page-layout pieces that Home, Settings and the workspace pages share.
import "./frame.css";
import { createContext, useContext, useId, type ReactNode } from "react";

/** The scrolling page body, centred: 64 rem wide when wide, else 46 rem. */
export function Page({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  return (
    <div className="kv-page">
      <div className="kv-page__body" style={{ maxWidth: wide ? "64rem" : "46rem" }}>
        {children}
      </div>
    </div>
  );
}

export interface PageHeaderProps {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

export function PageHeader({ title, description, actions, children }: PageHeaderProps) {
  return (
    <header className="kv-page-header">
      <div className="kv-page-header__row">
        <div className="kv-page-header__text">
          <h1 className="kv-page-header__title">{title}</h1>
          {description && <p className="kv-page-header__description">{description}</p>}
        </div>
        {actions && <div className="kv-page-header__actions">{actions}</div>}
      </div>
      {children}
    </header>
  );
}

/**
 * The name of the section a page with a section menu has open. A Section with the same title leaves
 * its heading out: the page's own heading already says it.
 */
export const SectionPageTitle = createContext<string | undefined>(undefined);

export interface SectionProps {
  title: string;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  id?: string;
}

export function Section({ title, description, actions, children, id }: SectionProps) {
  const headingId = useId();
  const pageTitle = useContext(SectionPageTitle);
  const showHeading = title !== pageTitle;
  return (
    <section id={id} className="kv-section" aria-labelledby={showHeading ? headingId : undefined} aria-label={showHeading ? undefined : title}>
      {(showHeading || description || actions) && (
        <div className="kv-section__head">
          <div className="kv-section__text">
            {showHeading && (
              <h2 id={headingId} className="kv-section__title">
                {title}
              </h2>
            )}
            {description && <p className="kv-section__description">{description}</p>}
          </div>
          {actions && <div className="kv-section__actions">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

/** Rows in one bordered card, separated by hairlines; with a label it is announced as a group. */
export function Group({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <div className="kv-group kv-card" role={label ? "group" : undefined} aria-label={label}>
      {children}
    </div>
  );
}

export interface RowProps {
  label: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  /** The id of the control, so the label names it. */
  fieldId?: string;
}

export function Row({ label, description, control, fieldId }: RowProps) {
  return (
    <div className="kv-row">
      <div className="kv-row__text">
        {fieldId ? (
          <label className="kv-row__label" htmlFor={fieldId}>
            {label}
          </label>
        ) : (
          <div className="kv-row__label">{label}</div>
        )}
        {description && <div className="kv-row__description">{description}</div>}
      </div>
      {control && <div className="kv-row__control">{control}</div>}
    </div>
  );
}
