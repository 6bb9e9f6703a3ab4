// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  FORBIDDEN_NAME_CHARS,
  VAULT_SETTINGS_PATH,
  applyTemplate,
  attachmentPath,
  dailyNotePath,
  dailyTemplatePath,
  defaultVaultSettings,
  duplicatePath,
  formatVaultSettings,
  hasForbiddenNameChars,
  isCanvas,
  isHidden,
  isTemplate,
  isoDate,
  notePathFromName,
  noteTitle,
  parseVaultSettings,
  renamedNotePath,
} from "./names";
import { isReservedPath } from "./paths";

describe("vault settings", () => {
  it.each([
    [undefined, defaultVaultSettings],
    ["", defaultVaultSettings],
    ["{not json", defaultVaultSettings],
    ["[1,2]", defaultVaultSettings],
    ["null", defaultVaultSettings],
    ['{"dailyFolder": "/Journal//2026/"}', { ...defaultVaultSettings, dailyFolder: "Journal/2026" }],
    ['{"dailyFolder": 5, "templatesFolder": " T "}', { ...defaultVaultSettings, templatesFolder: "T" }],
    ['{"attachmentsFolder": "", "extra": 1}', { ...defaultVaultSettings, attachmentsFolder: "" }],
    ['{"templatesFolder": "///"}', { ...defaultVaultSettings, templatesFolder: "" }],
  ])("%j reads as %j", (text, want) => expect(parseVaultSettings(text)).toEqual(want));

  it("is written as its three members in order, indented, with a final line feed", () => {
    const text = formatVaultSettings({ attachmentsFolder: "A", templatesFolder: "T", dailyFolder: "D", extra: 1 } as never);
    expect(text).toBe('{\n  "dailyFolder": "D",\n  "templatesFolder": "T",\n  "attachmentsFolder": "A"\n}\n');
    expect(isReservedPath(VAULT_SETTINGS_PATH)).toBe(true);
  });
});

describe("daily notes and templates", () => {
  const day = new Date(2026, 2, 7, 9, 5);

  it("names the daily note by the local date", () => {
    expect(isoDate(day)).toBe("2026-03-07");
    expect(dailyNotePath(day)).toBe("Daily notes/2026-03-07.md");
    expect(dailyNotePath(day, "")).toBe("2026-03-07.md");
    expect(dailyTemplatePath()).toBe("Templates/Daily.md");
    expect(dailyTemplatePath("")).toBe("Daily.md");
  });

  it.each([
    ["# {{ Title }} on {{date}} at {{TIME}}", "# Plan on 2026-03-07 at 09:05"],
    ["{{author}} {{ date  {{title}}", "{{author}} {{ date  Plan"],
    ["{{\ttitle\n}}", "Plan"],
    ["{{\u00a0title}}", "{{\u00a0title}}"],
    ["{{title}}", "Plan"],
  ])("applyTemplate(%j)", (template, want) => expect(applyTemplate(template, { title: "Plan", now: day })).toBe(want));

  it("inserts values as they are, never as placeholders again", () => {
    expect(applyTemplate("{{title}}", { title: "{{date}} $&", now: day })).toBe("{{date}} $&");
  });

  it.each([
    ["Templates/Daily.md", "Templates", true],
    ["Templates/sub/x.md", "Templates", true],
    ["Templates/.hidden.md", "Templates", false],
    ["Templates/img.png", "Templates", false],
    ["TemplatesX/a.md", "Templates", false],
    ["any/where.md", "", true],
    [".obsidian/t.md", "", false],
  ])("isTemplate(%j, %j) is %s", (path, folder, want) => expect(isTemplate(path, folder)).toBe(want));
});

describe("titles and kinds", () => {
  it.each([
    ["a/Plan.md", "Plan"],
    ["Board.CANVAS", "Board"],
    ["photo.png", "photo.png"],
    ["Notes.markdown", "Notes"],
    [".env", ".env"],
  ])("noteTitle(%j) is %j", (p, want) => expect(noteTitle(p)).toBe(want));

  it("tells canvases and hidden files", () => {
    expect(isCanvas("x/B.Canvas")).toBe(true);
    expect(isCanvas("canvas")).toBe(false);
    expect(isHidden("a/.b/c.md")).toBe(true);
    expect(isHidden("a/b.c/d.md")).toBe(false);
  });
});

describe("typed names", () => {
  it("lists the forbidden characters in order for the message", () => {
    expect(FORBIDDEN_NAME_CHARS).toBe('/ \\ : * ? " < > | # ^ [ ]');
    for (const ch of FORBIDDEN_NAME_CHARS.split(" ")) expect(hasForbiddenNameChars(`a${ch}b`)).toBe(true);
    expect(hasForbiddenNameChars("tab\there")).toBe(true);
    expect(hasForbiddenNameChars("Fine name (2) - ok.md")).toBe(false);
  });

  it.each([
    ["A/B Testing", "", "A B Testing.md"],
    ["Notes.MD", "", "Notes.MD"],
    ["  many   spaces  ", "F", "F/many spaces.md"],
    ["", "F", "F/Untitled.md"],
    ["#^[]", "", "Untitled.md"],
    ["a:b|c", "x/y", "x/y/a b c.md"],
  ])("notePathFromName(%j, %j) is %j", (name, folder, want) => expect(notePathFromName(name, folder)).toBe(want));

  it.each([
    ["f/Board.canvas", "Board.canvas", "f/Board.canvas"],
    ["Board.canvas", "New board", "New board.canvas"],
    ["Board.canvas", " .canvas ", "Untitled.canvas"],
    ["f/Note.md", "", "f/Untitled.md"],
    ["Note.md", "Renamed.md", "Renamed.md"],
    ["img.png", "x", "x.png"],
    ["pic.png", "pic.png", "pic.png"],
    ["a/pic.PNG", "Photo.png", "a/Photo.PNG"],
    ["data.csv", "report", "report.csv"],
    ["README", "Read me", "Read me"],
    ["a/.env", "", "a/Untitled"],
    ["Old.markdown", "New", "New.md"],
  ])("renamedNotePath(%j, %j) is %j", (path, name, want) => expect(renamedNotePath(path, name)).toBe(want));
});

describe("free names", () => {
  it.each([
    ["Plan.md", [], "Plan 2.md"],
    ["Plan 2.md", [], "Plan 3.md"],
    ["Plan 12.md", ["Plan 13.md"], "Plan 14.md"],
    ["Plan 1.md", [], "Plan 1 2.md"],
    ["Plan 02.md", [], "Plan 02 2.md"],
    ["Plan 1000.md", [], "Plan 1000 2.md"],
    ["photo.png", [], "photo 2.png"],
    ["a/.env", [], "a/.env 2"],
    ["Plan.md", ["Plan 2.md", "Plan 3.md"], "Plan 4.md"],
  ])("duplicatePath(%j) with %j taken is %j", (path, taken, want) => expect(duplicatePath(path, new Set(taken))).toBe(want));

  it.each([
    ["a:b.png", ["Attachments/a-b.png"], "Attachments", "Attachments/a-b 2.png"],
    ["shot.png", [], "Attachments", "Attachments/shot.png"],
    ["  ", [], "Attachments", "Attachments/pasted"],
    ["x#[1].jpg", ["x--1-.jpg"], "", "x--1- 2.jpg"],
    ["a/b\\c.txt", [], "Files", "Files/a-b-c.txt"],
  ])("attachmentPath(%j) with %j taken in %j is %j", (name, taken, folder, want) =>
    expect(attachmentPath(name, new Set(taken), folder)).toBe(want),
  );

  it("accepts a predicate for taken paths, such as a case-insensitive one", () => {
    const existing = new Set(["PLAN 2.MD"]);
    expect(duplicatePath("Plan.md", (p) => existing.has(p.toUpperCase()))).toBe("Plan 3.md");
  });
});
