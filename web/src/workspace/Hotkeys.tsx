// The hotkeys section: each workspace command's shortcut, recorded by pressing it, and the editor's
// own shortcuts for reference.
import { useCallback, useEffect, useState } from "react";
import { Button, Kbd } from "@korvel/ui";
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { comboFromEvent, displayCombo, preferences, setPreference, typingCombo } from "../lib/preferences";
import { useStore } from "../lib/store";
import { commands, hotkeys } from "./commands";
import { assignShortcut, editorShortcuts, resetShortcut } from "./hotkeys";
import { SettingsBox } from "../components/boxes";

/**
 * While a command is recorded, every key press goes to the recorder first and no further: Escape
 * ends it, a modifier alone waits for the real key, anything else is the new shortcut (a bare key
 * too: which shortcut a person wants is theirs to choose; the page then says where it works). The
 * listener goes when the recording ends or the section closes.
 */
function useRecorder(recording: string | null, done: (id: string, combo?: string) => void) {
  useEffect(() => {
    if (recording === null) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape") {
        done(recording);
        return;
      }
      const combo = comboFromEvent(e);
      if (combo === undefined) return;
      setPreference("hotkeys", assignShortcut(preferences.get().hotkeys, recording, combo));
      done(recording, combo);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording, done]);
}

function EditorShortcuts() {
  return (
    <>
      <h3 className="kv-settings-subtitle">{t("settings.hotkeys.inEditor")}</h3>
      <ul className="kv-settings-keys" aria-label={t("settings.hotkeys.editorShortcuts")}>
        {editorShortcuts.map(({ label, combos }) => (
          <li key={label}>
            <span>{t(label)}</span>
            <Kbd>{combos.map((c) => displayCombo(c)).join(" / ")}</Kbd>
          </li>
        ))}
      </ul>
    </>
  );
}

export function Hotkeys() {
  const custom = useStore(preferences).hotkeys;
  const [recording, setRecording] = useState<string | null>(null);
  // The command just given a combination that also types text, said under its row.
  const [typing, setTyping] = useState<{ id: string; combo: string } | null>(null);
  const stop = useCallback((id: string, combo?: string) => {
    setRecording(null);
    setTyping(combo !== undefined && typingCombo(combo) ? { id, combo } : null);
  }, []);
  useRecorder(recording, stop);
  const effective = hotkeys(custom);
  return (
    <Section title={t("settings.section.hotkeys")} description={t("settings.hotkeys.description")}>
      <SettingsBox>
        <ul className="kv-settings-list kv-settings-hotkeys" aria-label={t("settings.hotkeys.list")}>
          {commands.map((command) => {
            const combo = effective.get(command.id);
            const own = Object.prototype.hasOwnProperty.call(custom, command.id);
            return (
              <li key={command.id} className="kv-settings-item">
                <span className="kv-settings-item__title">{command.title}</span>
                {recording === command.id ? (
                  <span className="kv-settings-recording" role="status">
                    {t("settings.hotkeys.recording")}
                  </span>
                ) : (
                  combo && <Kbd>{displayCombo(combo)}</Kbd>
                )}
                <Button
                  variant="secondary"
                  size="sm"
                  aria-label={t("settings.hotkeys.setFor", { command: command.title })}
                  onClick={() => {
                    setTyping(null);
                    setRecording(command.id);
                  }}
                >
                  {t("settings.hotkeys.set")}
                </Button>
                {own && (
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={t("settings.hotkeys.resetFor", { command: command.title })}
                    onClick={() => setPreference("hotkeys", resetShortcut(custom, command.id))}
                  >
                    {t("settings.hotkeys.reset")}
                  </Button>
                )}
                {typing?.id === command.id && (
                  <p className="kv-settings-typing" role="status">
                    {t("settings.hotkeys.typingKey", { combo: displayCombo(typing.combo) })}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
        <EditorShortcuts />
      </SettingsBox>
    </Section>
  );
}
