import { cliInstall } from "../platform/commands";
import { errorMessage } from "./api";
import { t } from "./messages";
import { tell } from "../platform/dialogs";

/** Puts the command line tool on the user's command path and says how it went. */
export async function installCli(): Promise<void> {
  let message: string;
  try {
    message = await cliInstall();
  } catch (error) {
    message = t("notices.desktop.cliFailed", { error: errorMessage(error) });
  }
  await tell(message);
}
