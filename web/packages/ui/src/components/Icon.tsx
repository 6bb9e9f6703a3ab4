import {
  Bold, BookmarkPlus, Building, Calendar, Check, ChevronDown, ChevronLeft, ChevronRight, CircleQuestionMark,
  Cloud, CloudOff, Code, Columns2, Command, Copy, CreditCard, Database, Ellipsis, ExternalLink, Eye, File,
  FilePlus, Folder, FolderPlus, Gem, HardDrive, Heading, Highlighter, House, Import, Inbox, Info, Italic,
  Keyboard, LayoutDashboard, LayoutTemplate, Link, List, ListChecks, ListOrdered, ListTree, Lock, LogOut,
  Maximize, MessageSquare, Minus, MonitorSmartphone, Moon, Palette, PanelLeft, PanelRight, Pencil, Plug, Plus,
  Quote, Redo2, Search, Settings, ShieldCheck, Sparkles, SquareCode, StickyNote, Strikethrough, Sun, Table, Tag,
  Trash, TriangleAlert, Undo2, User, Users, Vault, Waypoints, Wrench, X, ZoomIn, ZoomOut, type LucideIcon,
} from "lucide-react";

export const icons = {
  home: House, search: Search, inbox: Inbox, settings: Settings, plus: Plus, chevronDown: ChevronDown,
  chevronRight: ChevronRight, chevronLeft: ChevronLeft, file: File, help: CircleQuestionMark, code: Code, eye: Eye,
  folder: Folder, folderPlus: FolderPlus, vault: Vault, users: Users, panelRight: PanelRight, panelLeft: PanelLeft,
  more: Ellipsis, sun: Sun, moon: Moon, logout: LogOut, command: Command, edit: Pencil, split: Columns2, close: X,
  tag: Tag, check: Check, cloud: Cloud, cloudOff: CloudOff, alert: TriangleAlert, external: ExternalLink, building: Building, user: User,
  shield: ShieldCheck, devices: MonitorSmartphone, card: CreditCard, plug: Plug, drive: HardDrive,
  sparkles: Sparkles, palette: Palette, keyboard: Keyboard, database: Database, gem: Gem, backlinks: Link,
  outline: ListTree, graph: Waypoints, comment: MessageSquare, calendar: Calendar, tools: Wrench, import: Import,
  template: LayoutTemplate, newFromTemplate: FilePlus, saveTemplate: BookmarkPlus, info: Info, lock: Lock,
  table: Table, canvas: LayoutDashboard, card2: StickyNote, bold: Bold, italic: Italic, strike: Strikethrough,
  highlight: Highlighter, heading: Heading, list: List, listOrdered: ListOrdered, listChecks: ListChecks,
  quote: Quote, codeBlock: SquareCode, rule: Minus, trash: Trash, zoomIn: ZoomIn, zoomOut: ZoomOut, fit: Maximize,
  undo: Undo2, redo: Redo2, copy: Copy,
} satisfies Record<string, LucideIcon>;

export type IconName = keyof typeof icons;

export interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
}

/** A named line icon; decorative, so hidden from screen readers. */
export function Icon({ name, size = 16, className }: IconProps) {
  const Glyph = icons[name];
  return <Glyph size={size} strokeWidth={1.75} aria-hidden="true" focusable="false" className={className} />;
}
