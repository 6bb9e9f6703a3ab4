import { describe, expect, it } from "vitest";
import { folderErrorText, folderSaveErrorText } from "./folderErrors";

const PATH = "/home/ana/Thesis";

describe("a vault folder's failures in plain words", () => {
  it.each([
    ["a folder that is gone", "No such file or directory (os error 2)", `The folder ${PATH} is not there. It may have been moved, renamed or deleted.`],
    ["a folder that may not be read", "Permission denied (os error 13)", `Korvel cannot open the folder ${PATH}: Permission denied.`],
    ["a file where the folder was", "not a folder", `Korvel cannot open the folder ${PATH}: not a folder.`],
  ])("opening %s", (_name, error, want) => expect(folderErrorText(PATH, error)).toBe(want));

  it.each([
    ["a folder that is gone", "No such file or directory (os error 2)", `the folder ${PATH} is not there`],
    ["a folder that may not be written", "Permission denied (os error 13)", "Permission denied"],
    ["a full disk", "No space left on device (os error 28)", "No space left on device"],
    ["another refusal", "invalid path", "invalid path"],
  ])("saving into %s", (_name, error, want) => expect(folderSaveErrorText(PATH, error)).toBe(want));
});
