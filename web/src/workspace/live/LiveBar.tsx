// The live bar: how live editing of the active note stands and who else is in it, drawn into the
// slot the workspace header leaves free.
import "./live.css";
import { useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import type { LiveSession, LiveState } from "@korvel/collab";
import { t } from "../../lib/messages";

export const LIVE_SLOT_ID = "kv-live-slot";

/** The first letters of the first two words of a name, upper-cased; "?" when there are none. */
export function peerInitials(name: string): string {
  const letters = name.trim().split(/\s+/).filter(Boolean).slice(0, 2).map((w) => [...w][0]!.toUpperCase());
  return letters.length ? letters.join("") : "?";
}

function useLiveState(live: LiveSession): LiveState {
  return useSyncExternalStore(live.state.subscribe, live.state.get, live.state.get);
}

export function LiveBarContent({ live }: { live: LiveSession }) {
  const s = useLiveState(live);
  if (s.status === "off" && s.notice === null) return null;
  const followed = s.peers.find((p) => p.clientId === s.following);
  return (
    <div role="status" aria-label={t("panels.live.label")} className="kv-live-bar">
      {s.status === "live" && (
        <span className="kv-live-bar__state">
          <span className="kv-live-bar__dot" aria-hidden="true" /> {t("panels.live.live")}
        </span>
      )}
      {s.status === "connecting" && <span className="kv-live-bar__state">{t("panels.live.connecting")}</span>}
      {s.status === "reconnecting" && <span className="kv-live-bar__state">{t("panels.live.reconnecting")}</span>}
      {s.readOnly && <span className="kv-live-bar__chip">{t("panels.live.readOnly")}</span>}
      {s.notice !== null && <span className="kv-live-bar__notice">{t(`notices.live.${s.notice}`)}</span>}
      {s.peers.length > 0 && (
        <ul aria-label={t("panels.live.people")} className="kv-live-bar__people">
          {s.peers.map((p) => {
            const on = p.clientId === s.following;
            return (
              <li key={p.clientId}>
                <button
                  type="button"
                  className="kv-live-bar__peer"
                  style={{ background: p.color }}
                  title={t(on ? "panels.live.stopFollowing" : "panels.live.follow", { name: p.name })}
                  aria-label={t(on ? "panels.live.stopFollowing" : "panels.live.follow", { name: p.name })}
                  aria-pressed={on}
                  onClick={() => live.follow(on ? null : p.clientId)}
                >
                  {peerInitials(p.name)}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {followed && <span className="kv-live-bar__following">{t("panels.live.following", { name: followed.name })}</span>}
    </div>
  );
}

/** Draws the bar into the header's slot, when the page has one. */
export function LiveBar({ live }: { live: LiveSession }) {
  const slot = typeof document === "undefined" ? null : document.getElementById(LIVE_SLOT_ID);
  return slot ? createPortal(<LiveBarContent live={live} />, slot) : null;
}
