// Messages that wait for the person: a notice to dismiss and a yes/no question, the browser's own in
// the web build and the shell's message boxes in the desktop build.
import { isDesktop } from "./platform";

const DIALOG_TITLE = "Korvel";

/**
 * Shows a message and completes when it is dismissed. The desktop web view has no working alert, so
 * the desktop build asks the shell for a native message box.
 */
export async function tell(message: string): Promise<void> {
  if (!isDesktop) {
    window.alert(message);
    return;
  }
  const { invoke } = await import("./bridge");
  await invoke("plugin:dialog|message", { message, title: DIALOG_TITLE, kind: "info" }).catch(() => undefined);
}

/** Asks a yes/no question; true for yes. */
export async function ask(message: string): Promise<boolean> {
  if (!isDesktop) return window.confirm(message);
  const { invoke } = await import("./bridge");
  try {
    const answer = await invoke<unknown>("plugin:dialog|message", {
      message,
      title: DIALOG_TITLE,
      kind: "info",
      buttons: "YesNo",
    });
    return answer === true || answer === "Yes" || answer === "Ok";
  } catch {
    return false;
  }
}
