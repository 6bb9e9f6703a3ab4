// The appearance section: theme, note font, text size, line width, live preview, line numbers and
// vim key bindings. Every control writes its preference at once; the store applies and keeps it.
import type { ReactNode } from "react";
import { Switch, type ThemePreference } from "@korvel/ui";
import { Group, Row, Section } from "../components/frame";
import { Select } from "../components/Select";
import { t, type MessageKey } from "../lib/messages";
import { preferences, setPreference, type Preferences } from "../lib/preferences";
import { useStore } from "../lib/store";

const THEMES: readonly { value: ThemePreference; label: MessageKey }[] = [
  { value: "system", label: "settings.appearance.themeSystem" },
  { value: "light", label: "settings.appearance.themeLight" },
  { value: "dark", label: "settings.appearance.themeDark" },
];

const FONTS: readonly { value: Preferences["editorFont"]; label: MessageKey }[] = [
  { value: "sans", label: "settings.appearance.fontSans" },
  { value: "mono", label: "settings.appearance.fontMono" },
];

export const MIN_FONT_SIZE = 12;
export const MAX_FONT_SIZE = 24;

/** A row whose control is a choice list named by the row's label. */
function ChoiceRow<V extends string>({ label, value, options, onChange }: {
  label: string;
  value: V;
  options: readonly { value: V; label: MessageKey }[];
  onChange: (value: V) => void;
}) {
  const choices = options.map((o) => ({ value: o.value, label: t(o.label) }));
  return <Row label={label} control={<Select look="bare" className="kv-settings-select" label={label} value={value} options={choices} onChange={onChange} />} />;
}

/** A row whose control is a switch named by the row's label. */
function SwitchRow({ label, description, checked, onChange }: {
  label: string;
  description?: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return <Row label={label} description={description} control={<Switch hideLabel label={label} checked={checked} onCheckedChange={onChange} />} />;
}

export function Appearance() {
  const prefs = useStore(preferences);
  // Any font but the two offered counts as the default one.
  const font = prefs.editorFont === "mono" ? "mono" : "sans";
  const size = t("settings.appearance.textSize", { size: prefs.fontSize });
  return (
    <Section title={t("settings.section.appearance")} description={t("settings.appearance.description")}>
      <div className="kv-settings-groups">
        <Group>
          <ChoiceRow label={t("settings.appearance.theme")} value={prefs.theme} options={THEMES} onChange={(v) => setPreference("theme", v)} />
          <ChoiceRow label={t("settings.appearance.font")} value={font} options={FONTS} onChange={(v) => setPreference("editorFont", v)} />
          <Row
            label={size}
            fieldId="kv-appearance-size"
            control={
              <input
                id="kv-appearance-size"
                type="range"
                className="kv-settings-range"
                min={MIN_FONT_SIZE}
                max={MAX_FONT_SIZE}
                step={1}
                value={prefs.fontSize}
                onChange={(e) => setPreference("fontSize", Number(e.target.value))}
              />
            }
          />
        </Group>
        <Group>
          <SwitchRow
            label={t("settings.appearance.fullWidth")}
            description={t("settings.appearance.fullWidthHint")}
            // The switch speaks of full width; the preference keeps lines to a readable width.
            checked={!prefs.readableWidth}
            onChange={(on) => setPreference("readableWidth", !on)}
          />
          <SwitchRow label={t("settings.appearance.livePreview")} checked={prefs.livePreview} onChange={(on) => setPreference("livePreview", on)} />
          <SwitchRow label={t("settings.appearance.lineNumbers")} checked={prefs.lineNumbers} onChange={(on) => setPreference("lineNumbers", on)} />
        </Group>
        <Group>
          <SwitchRow
            label={t("settings.appearance.vim")}
            description={t("settings.appearance.thisDeviceOnly")}
            checked={prefs.vim}
            onChange={(on) => setPreference("vim", on)}
          />
        </Group>
      </div>
    </Section>
  );
}
