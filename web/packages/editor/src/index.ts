// The note editor: a Markdown editor for vault notes, with live preview, tables, formatting and
// links. It knows nothing of vaults or servers; its host answers through the callbacks of
// `EditorHost`.
export {
  createEditor, createCompartments, headingsOf, korvelExtensions,
  type EditorCompartments, type EditorOptions, type KorvelEditor,
} from "./editor";
export { historyCommands, type HistoryCommands } from "./history";
export { lineSeparatorFor, minimalChange, type LineSeparator, type TextChange } from "./text";
export { editorHost, type EditorHost, type EditorMessageKey, type LinkCandidate, type LinkKind, type Translate } from "./host";
export { korvelDialect, korvelMarkdownLanguage, korvelTags } from "./dialect";
export { korvelHighlight, korvelStyle, korvelTheme } from "./theme";
export { livePreview } from "./preview/livePreview";
export { setFocused } from "./preview/focus";
export { lineNumberGutters } from "./preview/gutters";
export { TableWidget, tableFocus } from "./preview/tableWidget";
export {
  addColumnRight, addRowBelow, alignColumn, cellStart, deleteColumn, deleteRow, formatTable, insertTable, nextCell,
  inTable, parseTable, previousCell, tableAt, tableCells, tableKeymap,
  type ColumnAlign, type TableAt, type TableModel,
} from "./tables";
export {
  cycleHeading, formattingKeymap, insertCodeBlock, insertLink, insertRule, insertWikilink, setHeading, toggleBold,
  toggleBulletList, toggleCode, toggleHighlight, toggleItalic, toggleOrderedList, toggleQuote, toggleStrikethrough,
  toggleTask, toggleWrap,
} from "./format";
export { externalLink, isDriveLink, linkTarget, type LinkTarget } from "./links";
export { FormattingBar, type FormattingBarProps } from "./FormattingBar";
