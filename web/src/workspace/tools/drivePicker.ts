// Google's file picker, loaded from Google on first use: the person chooses Drive documents and the
// page learns their ids. The script host is allowed by the desktop program's script policy.
import { ShownError } from "@korvel/core";
import { t } from "../../lib/messages";
import type { PickerSession } from "./drive";

export const GOOGLE_API_SCRIPT = "https://apis.google.com/js/api.js";

interface PickerApi {
  PickerBuilder: new () => PickerBuilder;
  DocsView: new () => { setIncludeFolders(include: boolean): unknown };
  Feature: { MULTISELECT_ENABLED: string };
  Response: { ACTION: string; DOCUMENTS: string };
  Action: { PICKED: string; CANCEL: string };
  Document: { ID: string };
}

interface PickerBuilder {
  addView(view: unknown): PickerBuilder;
  enableFeature(feature: string): PickerBuilder;
  setOAuthToken(token: string): PickerBuilder;
  setDeveloperKey(key: string): PickerBuilder;
  setAppId(id: string): PickerBuilder;
  setCallback(callback: (data: Record<string, unknown>) => void): PickerBuilder;
  build(): { setVisible(visible: boolean): void };
}

interface GoogleWindow {
  gapi?: { load(module: string, options: { callback: () => void; onerror: () => void }): void };
  google?: { picker?: PickerApi };
}

/** Google's picker could not be loaded. */
class PickerUnavailable extends ShownError {
  constructor() {
    super(t("drive.insert.pickerFailed"));
    this.name = "PickerUnavailable";
  }
}

let loading: Promise<PickerApi> | null = null;

function loadScript(): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = GOOGLE_API_SCRIPT;
    script.async = true;
    script.onload = () => resolve();
    script.onerror = () => {
      script.remove();
      reject(new Error("script"));
    };
    document.head.appendChild(script);
  });
}

async function load(): Promise<PickerApi> {
  const w = window as unknown as GoogleWindow;
  if (!w.gapi) await loadScript();
  await new Promise<void>((resolve, reject) => {
    if (!w.gapi) return reject(new Error("gapi"));
    w.gapi.load("picker", { callback: resolve, onerror: () => reject(new Error("picker")) });
  });
  if (!w.google?.picker) throw new Error("picker");
  return w.google.picker;
}

/** Google's picker module, loaded once; a failed load is tried afresh next time. */
function pickerApi(): Promise<PickerApi> {
  loading ??= load().catch(() => {
    loading = null;
    throw new PickerUnavailable();
  });
  return loading;
}

/** The ids of the Drive documents the person picks; none when they cancel. */
export async function pickDriveFiles(session: PickerSession): Promise<string[]> {
  const picker = await pickerApi();
  return new Promise((resolve) => {
    const view = new picker.DocsView();
    view.setIncludeFolders(false);
    new picker.PickerBuilder()
      .addView(view)
      .enableFeature(picker.Feature.MULTISELECT_ENABLED)
      .setOAuthToken(session.access_token)
      .setDeveloperKey(session.api_key)
      .setAppId(session.app_id)
      .setCallback((data) => {
        const action = data[picker.Response.ACTION];
        if (action === picker.Action.PICKED) {
          const docs = (data[picker.Response.DOCUMENTS] as Record<string, unknown>[] | undefined) ?? [];
          resolve(docs.map((d) => String(d[picker.Document.ID])));
        } else if (action === picker.Action.CANCEL) {
          resolve([]);
        }
      })
      .build()
      .setVisible(true);
  });
}
