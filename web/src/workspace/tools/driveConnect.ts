// Connecting Google Drive: Google's consent page, opened in the system browser on the desktop (Google
// returns to the web application, which finishes there) and in this page elsewhere, remembering
// where to come back to.
import { useChange } from "../../lib/queries";
import { isDesktop } from "../../platform/platform";
import { driveConsentUrl, rememberDriveReturn } from "./drive";

/** The in-app path and query of this page, to come back to after the consent page. */
export function currentAppPath(): string {
  return window.location.pathname + window.location.search;
}

export async function connectDrive(returnPath: string): Promise<void> {
  const url = await driveConsentUrl();
  if (isDesktop) {
    const { openUrl } = await import("../../platform/shell");
    await openUrl(url);
    return;
  }
  rememberDriveReturn(returnPath);
  window.location.assign(url);
}

/** Goes to Google's consent page, to come back to the given in-app path. */
export const useConnectDrive = () => useChange({ mutationFn: connectDrive });
