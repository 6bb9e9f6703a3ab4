// The model of one open vault: its session (texts, files, sync), the layout of panes and tabs, the one
// open dialog and the small workspace-wide flags, the link index, and the note editors that are
// mounted. Screens read its stores and call its actions; nothing here knows the view layer.
import {
  FORBIDDEN_NAME_CHARS, VAULT_SETTINGS_PATH, applyTemplate, attachmentPath, basename, buildLinkGraph, createAnchor,
  dailyNotePath, dailyTemplatePath, dirname, duplicatePath, fileKind, formatVaultSettings, hasForbiddenNameChars,
  isoDate, notePathFromName, noteTitle, parseNote, parseNoteLinks, parseVaultSettings, pathKey, renamedNotePath, tryNormalizePath, yieldToPage,
  type LinkGraph, type LinkResolver, type NoteParseResult, type TextAnchor, type VaultSettings,
} from "@korvel/core";
import { emptyCanvasText } from "@korvel/canvas";
import { SearchClient, type SearchBackend, type SearchFile } from "@korvel/search";
import { VaultSession, type StorageFactory, type Transport, type VaultSessionOptions, type VaultSnapshot } from "@korvel/sync";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { createStore, type Store } from "../lib/store";
import { storageGet, storageSet } from "../lib/storage";
import { appSessionEnvironment } from "./appSession";
import * as L from "./layout";
import { buildLinkGraphInSlices, feedSearch } from "./indexBuild";

export type DialogState =
  | { kind: "switcher" }
  | { kind: "palette" }
  | { kind: "template"; mode: "insert" | "new"; folder: string }
  | { kind: "drive" }
  | { kind: "rename"; path: string; folder: boolean }
  | { kind: "new-folder"; parent: string }
  | { kind: "delete"; path: string; folder: boolean }
  | { kind: "history"; path: string }
  | { kind: "access"; path: string; folder: boolean }
  | { kind: "import" }
  | { kind: "vault-settings" }
  | { kind: "mcp" }
  | { kind: "publish"; path: string }
  | { kind: "share"; path: string }
  | { kind: "conflict"; path: string; copy: string }
  | { kind: "close-unsaved"; paneId: string; path: string }
  | { kind: "close-window" };

export type DialogKind = DialogState["kind"];

/**
 * How an action on the vault's files ended: the path the file is at afterwards, or why it was not done.
 * `error` is the text for the person, or null when the file to act on is gone and there is nothing to say.
 */
export type FileResult = { ok: true; path: string } | { ok: false; error: string | null };

const done = (path: string): FileResult => ({ ok: true, path });
const GONE: FileResult = { ok: false, error: null };

/** What to tell the person after an action: its refusal, or null when it went through or had nothing to do. */
export const refusal = (result: FileResult): string | null => (result.ok ? null : result.error);

export interface UiState {
  dialog: DialogState | null;
  /** The tag expanded in the tags panel. */
  openTag: string | null;
  /** A new note whose title field should take focus. */
  titleFocus: string | null;
  /** Each increment asks the search field to take focus. */
  searchFocus: number;
  commentDraft: { path: string; anchor: TextAnchor } | null;
  notice: string | null;
}

export interface IndexState {
  graph: LinkGraph;
  resolver: LinkResolver;
}

/** What the controller uses of a mounted note editor; the editor's own handle offers more. */
export interface WorkspaceEditor {
  view: {
    state: {
      doc: { readonly length: number; readonly lines: number; line(n: number): { from: number }; toString(): string };
      selection: { main: { from: number; to: number; empty: boolean } };
      replaceSelection(text: string): object;
    };
    dispatch(...specs: object[]): void;
  };
  /** The text as the file holds it (its own line endings). */
  getDoc(): string;
  focus(): void;
}

/** A pasted or dropped file. */
export interface AttachmentFile {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface WorkspaceOptions {
  storage?: StorageFactory;
  transport?: Transport;
  /** The server vault; null for a folder vault that never talks to the server. */
  remoteVaultId?: string | null;
  realtime?: boolean;
  /** Full-text search; by default the background worker's where the platform has workers; null for none. */
  search?: SearchBackend | null;
  /** Sign-in, server address, device and clocks of the vault session; the app's by default. */
  session?: Partial<Omit<VaultSessionOptions, "vaultId" | "remoteVaultId" | "storage" | "transport" | "realtime">>;
  /** Where the layout is remembered; the page's local storage by default. */
  layoutStorage?: { get(key: string): string | undefined; set(key: string, value: string): void };
}

export const LAYOUT_KEY_PREFIX = "korvel.layout.";
export const REINDEX_DELAY_MS = 250;
export const NOTICE_MS = 3_000;
export const EDITOR_WAIT_MS = 2_000;
export const DEFAULT_DAILY_FOLDER = "Daily notes";
export const LEGACY_DAILY_FOLDER = "Daily";
const DEFAULT_TEMPLATES_FOLDER = "Templates";

export function editorKey(paneId: string, path: string): string {
  return `${paneId}::${path}`;
}

const MIME_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  svg: "image/svg+xml",
  bmp: "image/bmp",
  pdf: "application/pdf",
};

export function mimeType(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot >= 0 && MIME_TYPES[path.slice(dot + 1).toLowerCase()]) || "application/octet-stream";
}

const inFolder = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);

function nextFrame(fn: () => void): void {
  if (typeof globalThis.requestAnimationFrame === "function") globalThis.requestAnimationFrame(() => fn());
  else setTimeout(fn, 16);
}

// A stopped controller's session may still be saving; a new controller of the same vault waits for
// it, so two sessions never use one storage at once.
const closingSessions = new Map<string, Promise<void>>();

export class WorkspaceController {
  readonly vaultId: string;
  readonly session: VaultSession;
  readonly layout: Store<L.Layout>;
  readonly ui: Store<UiState>;
  readonly index: Store<IndexState>;
  readonly search: SearchBackend | null;

  private readonly editors = new Map<string, WorkspaceEditor>();
  /** Notes made since start that may still be drafts. */
  private readonly fresh = new Set<string>();
  private readonly attachments = new Map<string, Promise<string | undefined>>();
  private readonly layoutKey: string;
  private readonly layoutStorage: NonNullable<WorkspaceOptions["layoutStorage"]>;
  private subscriptions: (() => void)[] = [];
  private reindexTimer: ReturnType<typeof setTimeout> | undefined;
  private noticeTimer: ReturnType<typeof setTimeout> | undefined;
  private draftCheckQueued = false;
  private started: Promise<void> | null = null;
  private stopped = false;
  private closing: Promise<void> | null = null;
  /** The answer to the open "close the window?" question. */
  private closeAnswer: ((close: boolean) => void) | null = null;
  private parsed = new Map<string, { text: string; note: NoteParseResult }>();
  private indexing: Promise<void> | null = null;
  private indexAgain = false;
  /** Whether the search has been given the notes once; later feeds carry only what changed. */
  private searchFed = false;

  constructor(vaultId: string, options: WorkspaceOptions = {}) {
    this.vaultId = vaultId;
    this.session = new VaultSession({
      ...appSessionEnvironment(),
      ...options.session,
      vaultId,
      remoteVaultId: options.remoteVaultId,
      storage: options.storage,
      transport: options.transport,
      realtime: options.realtime,
    });
    this.search = options.search !== undefined ? options.search : typeof Worker === "function" ? new SearchClient() : null;
    this.layoutStorage = options.layoutStorage ?? { get: storageGet, set: storageSet };
    this.layoutKey = LAYOUT_KEY_PREFIX + vaultId;
    // Read before start, so the first screen shows the remembered tabs at once.
    this.layout = createStore(L.parseLayout(this.layoutStorage.get(this.layoutKey)));
    this.ui = createStore<UiState>({ dialog: null, openTag: null, titleFocus: null, searchFocus: 0, commentDraft: null, notice: null });
    const graph = buildLinkGraph([]);
    this.index = createStore<IndexState>({ graph, resolver: graph.resolver });
  }

  /** Whether the vault syncs with a server vault. */
  get remote(): boolean {
    return this.session.remoteVaultId !== null;
  }

  // ---- lifecycle ----

  /** Opens the vault; calling it again gives the same completion, so a repeated mount opens once. */
  start(): Promise<void> {
    this.started ??= this.run();
    return this.started;
  }

  private async run(): Promise<void> {
    if (this.stopped) return;
    this.subscriptions.push(
      this.layout.subscribe((layout) => {
        this.layoutStorage.set(this.layoutKey, L.serializeLayout(layout));
        if (this.fresh.size > 0) this.queueDraftCheck();
      }),
    );
    let seen: Pick<VaultSnapshot, "revision" | "paths"> = this.session.store.get();
    this.subscriptions.push(
      this.session.store.subscribe((snapshot) => {
        if (snapshot.revision === seen.revision && snapshot.paths === seen.paths) return;
        seen = snapshot;
        this.scheduleReindex();
      }),
    );
    this.subscriptions.push(
      this.session.onDoc((path, text) => {
        if (text === null) this.layout.update((l) => L.removePath(l, path));
      }),
    );
    await closingSessions.get(this.vaultId);
    if (this.stopped) return;
    await this.session.open();
    if (this.stopped) return;
    const paths = new Set(this.session.store.get().paths);
    this.layout.update((l) => L.pruneMissing(l, (p) => L.isSpecialTab(p) || paths.has(p)));
    // Opening has already asked for a rebuild; this one serves it.
    clearTimeout(this.reindexTimer);
    // Reading the vault's texts may have held the page; it draws before the index is built.
    await yieldToPage();
    await this.reindex();
  }

  /** Settles once the session has closed: its last save and a sync already under way have finished. */
  stop(): Promise<void> {
    if (this.closing) return this.closing;
    this.stopped = true;
    clearTimeout(this.reindexTimer);
    clearTimeout(this.noticeTimer);
    for (const undo of this.subscriptions) undo();
    this.subscriptions = [];
    // A session still opening is closed once it has opened, so its storage is released.
    const closed = (this.started ?? Promise.resolve()).catch(() => undefined).then(() => this.session.close());
    const mark = closed.catch(() => undefined).finally(() => {
      if (closingSessions.get(this.vaultId) === mark) closingSessions.delete(this.vaultId);
    });
    closingSessions.set(this.vaultId, mark);
    this.closing = mark;
    this.search?.close();
    for (const url of this.attachments.values()) void url.then((u) => u && URL.revokeObjectURL(u));
    this.attachments.clear();
    return mark;
  }

  // ---- failures in words ----

  /** How the storage's refusal to open the vault reads for a person. */
  openFailureText(text: string): string {
    return text;
  }

  /** Why the last save failed, worded to follow "Not saved:". */
  saveFailureText(error: unknown): string {
    return errorMessage(error);
  }

  /** Why the note's text is not saved, or null when it is not among what the last save left unsaved. */
  unsavedReason(path: string): string | null {
    const failure = this.session.store.get().saveFailure;
    return failure !== null && failure.paths.includes(path) ? this.saveFailureText(failure.error) : null;
  }

  // ---- dialogs, flags, notices ----

  openDialog(dialog: DialogState): void {
    this.ui.update((u) => ({ ...u, dialog }));
  }

  closeDialog(): void {
    if (this.ui.get().dialog !== null) this.ui.update((u) => ({ ...u, dialog: null }));
  }

  notify(text: string): void {
    clearTimeout(this.noticeTimer);
    this.ui.update((u) => ({ ...u, notice: text }));
    this.noticeTimer = setTimeout(() => this.ui.update((u) => ({ ...u, notice: null })), NOTICE_MS);
  }

  // ---- editors ----

  /** A note editor registers for its tab; the returned function unregisters it wherever it now is. */
  registerEditor(paneId: string, path: string, editor: WorkspaceEditor): () => void {
    const key = editorKey(paneId, path);
    this.editors.delete(key);
    this.editors.set(key, editor);
    return () => {
      for (const [k, e] of this.editors) if (e === editor) this.editors.delete(k);
    };
  }

  activeEditor(): WorkspaceEditor | null {
    const l = this.layout.get();
    const path = L.activeFile(l);
    return path === null ? null : (this.editors.get(editorKey(L.activePane(l).id, path)) ?? null);
  }

  /** Runs the action on the active pane's editor for the path once it is mounted; dropped after a while. */
  private withEditor(path: string, action: (editor: WorkspaceEditor) => void): void {
    const first = Date.now();
    const attempt = () => {
      if (this.stopped) return;
      const editor = this.editors.get(editorKey(L.activePane(this.layout.get()).id, path));
      if (editor) action(editor);
      else if (Date.now() - first < EDITOR_WAIT_MS) nextFrame(attempt);
    };
    attempt();
  }

  /** The editors table as entries of pane, path and editor, in the order they registered. */
  private editorEntries(): { paneId: string; path: string; editor: WorkspaceEditor }[] {
    return [...this.editors].map(([key, editor]) => {
      const sep = key.indexOf("::");
      return { paneId: key.slice(0, sep), path: key.slice(sep + 2), editor };
    });
  }

  private editorsOf(path: string): WorkspaceEditor[] {
    return this.editorEntries().filter((e) => e.path === path).map((e) => e.editor);
  }

  private rekeyEditors(from: string, to: string): void {
    for (const { paneId, path, editor } of this.editorEntries()) {
      const moved = path === from ? to : path.startsWith(from + "/") ? to + path.slice(from.length) : null;
      if (moved === null) continue;
      this.editors.delete(editorKey(paneId, path));
      this.editors.set(editorKey(paneId, moved), editor);
    }
  }

  /**
   * Whether the window may close for good: what is typed is saved first, and text that could not be
   * saved asks the person.
   */
  async mayCloseWindow(): Promise<boolean> {
    await this.session.save().catch(() => undefined);
    if (!this.session.hasUnsaved()) return true;
    return new Promise<boolean>((resolve) => {
      // Asked again while the question shows: the earlier ask stays open, answered by this one.
      this.closeAnswer?.(false);
      this.closeAnswer = resolve;
      this.openDialog({ kind: "close-window" });
    });
  }

  answerCloseWindow(close: boolean): void {
    const answer = this.closeAnswer;
    this.closeAnswer = null;
    this.closeDialog();
    answer?.(close);
  }

  /** Closes a tab; a note whose text could not be saved asks first. */
  closeTab(paneId: string, path: string): void {
    if (this.unsavedReason(path) !== null) this.openDialog({ kind: "close-unsaved", paneId, path });
    else this.layout.update((l) => L.closeTab(l, paneId, path));
  }

  // ---- opening ----

  open(path: string, options: { paneId?: string; newPane?: boolean; focus?: boolean } = {}): void {
    this.layout.update((l) => {
      if (options.newPane) {
        // The new pane starts with the active file; with no room left the file opens where focus is.
        const split = L.splitRight(l);
        return L.openFile(split, path, split.activePane);
      }
      return L.openFile(l, path, options.paneId ?? l.activePane);
    });
    if (options.focus) this.focusEditor();
  }

  focusEditor(): void {
    const path = L.activeFile(this.layout.get());
    if (path !== null) this.withEditor(path, (e) => e.focus());
  }

  selectRange(path: string, from: number, to: number): void {
    this.open(path);
    this.withEditor(path, (e) => {
      const length = e.view.state.doc.length;
      const clamp = (n: number) => Math.max(0, Math.min(n, length));
      e.view.dispatch({ selection: { anchor: clamp(from), head: clamp(to) }, scrollIntoView: true });
      e.focus();
    });
  }

  jumpTo(path: string, line: number): void {
    this.open(path);
    this.withEditor(path, (e) => {
      const doc = e.view.state.doc;
      const at = doc.line(Math.max(1, Math.min(Math.floor(line) || 1, doc.lines))).from;
      e.view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
      e.focus();
    });
  }

  commentOnSelection(): boolean {
    const editor = this.activeEditor();
    const path = L.activeFile(this.layout.get());
    if (!editor || path === null || !this.remote) return false;
    const { main } = editor.view.state.selection;
    if (main.empty) return false;
    const anchor = createAnchor(editor.view.state.doc.toString(), main.from, main.to);
    this.ui.update((u) => ({ ...u, commentDraft: { path, anchor } }));
    this.layout.update((l) => L.setSides(l, { rightPanel: "comments" }));
    return true;
  }

  /**
   * Follows a wiki link. A link to a note that does not exist creates that note, empty, at once: the
   * link then resolves, and the note stays when the person moves on without typing.
   */
  openLink(target: string, from: string, newPane = false): void {
    const hash = target.indexOf("#");
    const file = hash < 0 ? target : target.slice(0, hash);
    const heading = hash < 0 ? "" : target.slice(hash + 1);
    let path = file === "" ? from : this.index.get().resolver.resolve(file, from);
    if (path === null) {
      // The same leading "./" and "/" the resolver ignores; ".." and other refused parts are refused.
      const name = file.replace(/^\.\//, "").replace(/^\/+/, "");
      const wanted = /\.md$/i.test(name) ? name : `${name}.md`;
      const valid = this.validPath(wanted);
      if (!valid.ok) return;
      path = this.session.freePath(valid.path);
      this.session.create(path, "");
      this.scheduleReindex();
    }
    this.open(path, { newPane });
    if (heading !== "" && !heading.startsWith("^")) {
      const wanted = heading.toLowerCase();
      const text = this.session.text(path);
      const found = text === undefined ? undefined : parseNote(text).headings.find((h) => h.text.toLowerCase() === wanted);
      if (found) this.jumpTo(path, found.position.line);
    } else {
      this.focusEditor();
    }
  }

  // ---- new notes and drafts ----

  private createDraft(path: string, text: string): void {
    this.session.create(path, text, { draft: true });
    this.fresh.add(path);
  }

  /** The path itself in its stored form, or the refusal after telling the person why it cannot be made. */
  private validPath(path: string): FileResult {
    const valid = tryNormalizePath(path);
    if (valid !== null) return done(valid);
    const error = t("notices.move.badPath", { path });
    this.notify(error);
    return { ok: false, error };
  }

  newNote(folder = "", options: { keep?: boolean } = {}): FileResult {
    const wanted = this.validPath(inFolder(folder, "Untitled.md"));
    if (!wanted.ok) return wanted;
    const path = this.session.freePath(wanted.path);
    if (options.keep) this.session.create(path, "");
    else this.createDraft(path, "");
    this.open(path);
    this.ui.update((u) => ({ ...u, titleFocus: path }));
    return done(path);
  }

  newCanvas(folder = ""): FileResult {
    const wanted = this.validPath(inFolder(folder, "Untitled.canvas"));
    if (!wanted.ok) return wanted;
    const path = this.session.freePath(wanted.path);
    this.session.create(path, emptyCanvasText);
    this.open(path);
    return done(path);
  }

  /** A note in the top level named by what the person typed, written at once: they chose to create it. */
  createNamedNote(name: string): FileResult {
    const wanted = this.validPath(notePathFromName(name.trim()));
    if (!wanted.ok) return wanted;
    const free = this.session.freePath(wanted.path);
    this.session.create(free, "");
    this.open(free, { focus: true });
    return done(free);
  }

  private queueDraftCheck(): void {
    if (this.draftCheckQueued) return;
    this.draftCheckQueued = true;
    // After the layout change that asked for it has finished, never inside it.
    queueMicrotask(() => {
      this.draftCheckQueued = false;
      if (this.stopped) return;
      const shown = new Set(this.layout.get().panes.map((p) => p.active));
      for (const path of [...this.fresh]) {
        if (!this.session.isDraft(path)) this.fresh.delete(path);
        else if (!shown.has(path)) {
          this.fresh.delete(path);
          void this.remove(path);
        }
      }
    });
  }

  // ---- daily notes and templates ----

  settings(): VaultSettings {
    return parseVaultSettings(this.session.text(VAULT_SETTINGS_PATH));
  }

  /** Writes the settings file on every save, changed or not, in its one written form. */
  saveSettings(next: VaultSettings): void {
    const text = formatVaultSettings(next);
    if (this.session.has(VAULT_SETTINGS_PATH) && this.session.text(VAULT_SETTINGS_PATH) !== text) {
      this.session.replace(VAULT_SETTINGS_PATH, text);
    } else {
      // New, or the same text: an edit would be dropped as no change.
      this.session.create(VAULT_SETTINGS_PATH, text);
    }
  }

  private dailyFolder(settings: VaultSettings): string {
    const raw = this.session.text(VAULT_SETTINGS_PATH) ?? "";
    if (settings.dailyFolder !== DEFAULT_DAILY_FOLDER || /"dailyFolder"\s*:/.test(raw)) return settings.dailyFolder;
    if (!this.session.store.get().paths.some((p) => p.startsWith(LEGACY_DAILY_FOLDER + "/"))) return DEFAULT_DAILY_FOLDER;
    // The vault kept its daily notes in the older default without choosing it: say so, so other
    // devices follow.
    this.saveSettings({ ...settings, dailyFolder: LEGACY_DAILY_FOLDER });
    return LEGACY_DAILY_FOLDER;
  }

  openDaily(now: Date = new Date()): FileResult {
    const settings = this.settings();
    const wanted = this.validPath(dailyNotePath(now, this.dailyFolder(settings)));
    if (!wanted.ok) return wanted;
    const key = pathKey(wanted.path);
    let path = this.session.store.get().paths.find((p) => pathKey(p) === key);
    if (path === undefined) {
      path = wanted.path;
      const template = this.session.text(dailyTemplatePath(settings.templatesFolder));
      this.createDraft(path, template ? applyTemplate(template, { title: isoDate(now), now }) : "");
    }
    this.open(path, { focus: true });
    return done(path);
  }

  saveAsTemplate(path: string): FileResult {
    const text = this.session.text(path);
    if (text === undefined) return GONE;
    const folder = this.settings().templatesFolder || DEFAULT_TEMPLATES_FOLDER;
    const wanted = this.validPath(inFolder(folder, basename(path)));
    if (!wanted.ok) return wanted;
    const copy = this.session.freePath(wanted.path);
    this.session.create(copy, text);
    this.notify(t("panels.templates.saved", { name: noteTitle(copy) }));
    return done(copy);
  }

  newNoteFromTemplate(templatePath: string, folder = "", now: Date = new Date()): FileResult {
    const template = this.session.text(templatePath);
    if (template === undefined) return GONE;
    const wanted = this.validPath(inFolder(folder, basename(templatePath)));
    if (!wanted.ok) return wanted;
    const path = this.session.freePath(wanted.path);
    this.createDraft(path, applyTemplate(template, { title: noteTitle(path), now }));
    this.open(path);
    this.ui.update((u) => ({ ...u, titleFocus: path }));
    return done(path);
  }

  insertText(text: string): boolean {
    const editor = this.activeEditor();
    if (!editor) return false;
    editor.view.dispatch(editor.view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
    editor.focus();
    return true;
  }

  insertTemplate(templatePath: string, now: Date = new Date()): boolean {
    const path = L.activeFile(this.layout.get());
    const template = this.session.text(templatePath);
    if (!this.activeEditor() || path === null || template === undefined) return false;
    return this.insertText(applyTemplate(template, { title: noteTitle(path), now }));
  }

  // ---- renaming and moving ----

  private badName(): string {
    return t("notices.move.badName", { chars: FORBIDDEN_NAME_CHARS });
  }

  async renameNote(path: string, name: string): Promise<FileResult> {
    if (hasForbiddenNameChars(name)) return { ok: false, error: this.badName() };
    return this.move(path, renamedNotePath(path, name));
  }

  async move(from: string, to: string): Promise<FileResult> {
    if (from === to) return done(to);
    const target = tryNormalizePath(to);
    if (target === null) return { ok: false, error: t("notices.move.badPath", { path: to }) };
    if (this.session.has(target) && pathKey(target) !== pathKey(from)) return { ok: false, error: t("notices.move.exists", { path: target }) };
    // The note went away meanwhile (another device, an earlier rename): nothing to move.
    if (!this.session.store.get().paths.includes(from)) return GONE;
    const moved = this.session.rename(from, target);
    this.layout.update((l) => L.renamePath(l, from, target));
    this.rekeyEditors(from, target);
    await moved;
    return done(target);
  }

  /** Why a typed folder name cannot be used, or null when it can. */
  folderNameError(name: string): string | null {
    const trimmed = name.trim();
    if (trimmed === "") return t("notices.move.folderName");
    return hasForbiddenNameChars(trimmed) ? this.badName() : null;
  }

  async renameFolder(folder: string, name: string): Promise<FileResult> {
    const error = this.folderNameError(name);
    if (error !== null) return { ok: false, error };
    return this.relocate(folder, inFolder(dirname(folder), name.trim()));
  }

  async moveInto(path: string, isFolder: boolean, into: string): Promise<FileResult> {
    const target = inFolder(into, basename(path));
    if (!isFolder) return this.move(path, target);
    // A folder dropped on itself or inside itself stays where it is.
    if (into === path || into.startsWith(path + "/")) return done(path);
    return this.relocate(path, target);
  }

  private async relocate(folder: string, to: string): Promise<FileResult> {
    if (folder === to) return done(to);
    const files = this.session.store.get().paths.filter((p) => p.startsWith(folder + "/"));
    const moves: [string, string][] = [];
    for (const from of files) {
      const target = tryNormalizePath(to + from.slice(folder.length));
      if (target === null) return { ok: false, error: t("notices.move.badPath", { path: to }) };
      moves.push([from, target]);
    }
    if (moves.some(([, target]) => this.session.has(target))) return { ok: false, error: t("notices.move.folderClash", { path: to }) };
    const pending = moves.map(([from, target]) => {
      this.rekeyEditors(from, target);
      return this.session.rename(from, target);
    });
    this.layout.update((l) => L.renamePath(l, folder, to));
    await Promise.all(pending);
    return done(to);
  }

  async duplicate(path: string): Promise<FileResult> {
    if (!this.session.has(path)) return GONE;
    const valid = this.validPath(duplicatePath(path, (p) => this.session.has(p)));
    if (!valid.ok) return valid;
    const copy = valid.path;
    // What is typed right now: the editor registered last for the path, else the vault's text.
    const typed = this.editorsOf(path).at(-1)?.getDoc();
    const text = typed ?? this.session.text(path);
    if (text !== undefined) this.session.create(copy, text);
    else await this.session.writeBinary(copy, await this.session.readBinary(path));
    this.open(copy);
    return done(copy);
  }

  async remove(path: string): Promise<void> {
    this.fresh.delete(path);
    await this.session.remove(path);
    this.layout.update((l) => L.removePath(l, path));
  }

  /**
   * Deletes every file under the folder, one after another; one that fails leaves the rest going.
   * A storage that keeps deletes in the system's trash takes the folder whole first, so that it is
   * restored as one.
   */
  async removeFolder(folder: string): Promise<void> {
    await this.session.removeFolderWhole(folder);
    let failure: unknown;
    for (const path of this.session.store.get().paths.filter((p) => p.startsWith(folder + "/"))) {
      try {
        await this.remove(path);
      } catch (error) {
        failure ??= error;
      }
    }
    if (failure !== undefined) throw failure;
  }

  // ---- link index ----

  private scheduleReindex(): void {
    if (this.stopped) return;
    clearTimeout(this.reindexTimer);
    this.reindexTimer = setTimeout(() => void this.reindex(), REINDEX_DELAY_MS);
  }

  /** Rebuilds the search feed and the link index; one build at a time, a request meanwhile runs once more after. */
  reindex(): Promise<void> {
    if (this.indexing) {
      this.indexAgain = true;
      return this.indexing;
    }
    this.indexing = (async () => {
      do {
        this.indexAgain = false;
        await this.buildIndex();
      } while (this.indexAgain && !this.stopped);
    })().finally(() => {
      this.indexing = null;
    });
    return this.indexing;
  }

  private async buildIndex(): Promise<void> {
    if (this.stopped) return;
    const files: { path: string; content?: string }[] = [];
    const notes: SearchFile[] = [];
    for (const path of this.session.store.get().paths) {
      const content = this.session.text(path);
      files.push(content === undefined ? { path } : { path, content });
      if (content !== undefined && fileKind(path) === "markdown") notes.push({ path, content });
    }
    if (this.search) {
      try {
        await feedSearch(this.search, notes, !this.searchFed, () => this.stopped);
        this.searchFed = true;
      } catch {
        // A search that failed answers its own queries with the failure; the links still index.
      }
      if (this.stopped) return;
    }
    const kept = new Map<string, { text: string; note: NoteParseResult }>();
    const parse = (content: string, path: string) => {
      const cached = this.parsed.get(path);
      // Links and tags now; the rest of a note (its headings for the outline) when first asked for.
      const note = cached?.text === content ? cached.note : parseNoteLinks(content);
      kept.set(path, { text: content, note });
      return note;
    };
    // Built in slices, so a large vault's first build lets the page draw. Notes read alike keep
    // their resolved links from the last graph while the paths stay the same. Edits made meanwhile
    // asked for another build, which runs after this one.
    const graph = await buildLinkGraphInSlices(files, parse, this.index.get().graph, () => this.stopped);
    if (graph === null || this.stopped) return;
    this.parsed = kept;
    this.index.set({ graph, resolver: graph.resolver });
  }

  // ---- attachments ----

  /** A displayable address for the vault file a link names, made once per file. */
  attachmentUrl(src: string, from: string): Promise<string | undefined> | undefined {
    let decoded = src;
    try {
      decoded = decodeURIComponent(src);
    } catch {
      // a malformed escape is taken as written
    }
    const path = this.index.get().resolver.resolve(decoded, from);
    if (path === null) return undefined;
    let url = this.attachments.get(path);
    if (!url) {
      url = this.session.readBinary(path).then(
        (bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType(path) })),
        () => undefined,
      );
      this.attachments.set(path, url);
    }
    return url;
  }

  async saveFiles(files: readonly AttachmentFile[]): Promise<string[]> {
    const folder = this.settings().attachmentsFolder;
    const embeds: string[] = [];
    for (const file of files) {
      const valid = this.validPath(attachmentPath(file.name, (p) => this.session.has(p), folder));
      if (!valid.ok) continue;
      await this.session.writeBinary(valid.path, new Uint8Array(await file.arrayBuffer()));
      embeds.push(`![[${basename(valid.path)}]]`);
    }
    return embeds;
  }
}
