// The centred card of every signed-out screen: sign-in, sign-up, password reset, e-mail pages, single
// sign-on, app sign-in, invitation, consent.
import "./auth.css";
import type { ReactNode } from "react";
import { Logo } from "../frame/Logo";
import { ThemeToggle } from "../frame/ThemeToggle";
import { WindowDragStrip } from "../WindowDragStrip";
import { useWindowTitle } from "../useWindowTitle";

export interface AuthLayoutProps {
  title: string;
  children: ReactNode;
  footer?: ReactNode;
}

export function AuthLayout({ title, children, footer }: AuthLayoutProps) {
  useWindowTitle(title);
  return (
    <div className="kv-auth">
      <WindowDragStrip />
      <div className="kv-auth__corner">
        <ThemeToggle />
      </div>
      <main className="kv-auth__main">
        <div className="kv-auth__glow" aria-hidden="true" />
        <div className="kv-auth__card">
          <Logo />
          <h1 className="kv-auth__title">{title}</h1>
          <div className="kv-auth__content">{children}</div>
        </div>
        {footer && <div className="kv-auth__footer">{footer}</div>}
      </main>
    </div>
  );
}
