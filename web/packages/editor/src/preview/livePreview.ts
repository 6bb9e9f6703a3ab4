import type { Extension } from "@codemirror/state";
import { focusTracking } from "./focus";
import { inlinePreview } from "./inline";
import { blockPreview } from "./block";
import { tableFocus } from "./tableWidget";

/** Live preview, in order: focus tracking, inline preview, block preview, table focus. */
export const livePreview: Extension[] = [focusTracking, inlinePreview, blockPreview, tableFocus];
